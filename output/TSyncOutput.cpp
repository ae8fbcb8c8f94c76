/*
 * Turns sync messages into calls on the MIDI producer handed in with each one. Two things outlast
 * a message: the last usable tempo and whether the JACK transport's lead is held. The tempo is
 * kept even without a producer, so taking the lead later can publish it.
 */
#include "output/TSyncOutput.h"

#include <cstdio>
#include <cstring>

#include "codes/ClockMessages.h"
#include "codes/MessageCodes.h"
#include "platform/midi/MidiLocalProducer.h"

// True means the message's code belongs here, even if a null producer or unreadable data meant
// nothing was sent.
bool TSyncOutput::MessageReceived(const BMessage* message, BMidiLocalProducer* producer) {
  switch (message->what) {
    case MSG_MIDI_CLOCK: {
      uint8 status;
      bigtime_t when;
      if (producer != nullptr && ReadMidiClock(*message, &status, &when))
        producer->SpraySystemRealTime(status, when);
      return true;
    }
    case MSG_TRANSPORT: {
      TransportRequest request;
      if (producer == nullptr || !ReadTransport(*message, &request)) return true;
      switch (request) {
        case kTransportStop: producer->StopTransport(); break;
        case kTransportStart: producer->StartTransport(false); break;
        case kTransportStartFromZero: producer->StartTransport(true); break;
      }
      return true;
    }
    case MSG_LEAD_TEMPO: {
      bigtime_t length = 0;
      // In microseconds: 125,000 gives 15e6 / 125,000 = 120. A length of zero or less keeps the
      // earlier tempo, which is published again.
      ReadLeadTempo(*message, &length);
      // A step is a sixteenth note: 15,000 / its length in ms beats per minute.
      if (length > 0) fTempo = 15e6 / double(length);
      if (producer != nullptr && fTempo > 0) producer->SetTransportTempo(fTempo);
      return true;
    }
    case MSG_SYNC:
      SetSync(message->FindInt32(FIELD_DATA), producer);
      return true;
    default:
      return false;
  }
}

void TSyncOutput::SetSync(int32 sync, BMidiLocalProducer* producer) {
  if (producer == nullptr) return;
  // Every value but SYNC_LEAD gives up a held lead.
  if (sync != SYNC_LEAD) {
    Release(producer);
    return;
  }
  if (fLeading) return;
  if (fTempo > 0) producer->SetTransportTempo(fTempo);
  const status_t status = producer->LeadTransport();
  // On failure fLeading stays false, so the next SYNC_LEAD asks again.
  if (status == 0) {
    fLeading = true;
  } else if (status == EBUSY) {
    fprintf(stderr, "Another program is the JACK timebase master: Orlo starts and stops the "
                    "transport and follows its tempo\n");
  } else {
    fprintf(stderr, "Couldn't lead the JACK transport: %s\n", strerror(status));
  }
}

void TSyncOutput::Release(BMidiLocalProducer* producer) {
  if (!fLeading || producer == nullptr) return;
  producer->ReleaseTransport();
  fLeading = false;
}
