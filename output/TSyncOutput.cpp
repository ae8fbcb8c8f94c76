/*
 * Passes the step clock's timing messages on to the MIDI endpoint and the JACK transport. The last
 * tempo is kept even while there is no endpoint or no lead, so SetSync can publish it before
 * asking for the lead. fLeading records whether the lead was granted, and so whether Release has
 * anything to give back.
 */
#include "output/TSyncOutput.h"

#include <cstdio>
#include <cstring>

#include "codes/MessageCodes.h"
#include "platform/midi/MidiLocalProducer.h"

bool TSyncOutput::MessageReceived(const BMessage* message, BMidiLocalProducer* producer) {
  switch (message->what) {
    case MSG_MIDI_CLOCK: {
      const int32 status = message->FindInt32(FIELD_DATA);
      bigtime_t when = 0;
      // 0xf8 to 0xff are MIDI's one-byte real-time messages; anything else, or a message without a
      // positive time, is dropped.
      if (producer != nullptr && status >= 0xf8 && status <= 0xff &&
          message->FindInt64(FIELD_WHEN, &when) == B_OK && when > 0)
        producer->SpraySystemRealTime(uint8(status), when);
      return true;
    }
    case MSG_TRANSPORT:
      if (producer == nullptr) return true;
      switch (message->FindInt32(FIELD_DATA)) {
        case TRANSPORT_STOP: producer->StopTransport(); break;
        case TRANSPORT_START: producer->StartTransport(false); break;
        case TRANSPORT_START_FROM_ZERO: producer->StartTransport(true); break;
        default: break;
      }
      return true;
    case MSG_LEAD_TEMPO: {
      // The length is in microseconds: 125,000 gives 15e6 / 125,000 = 120 beats per minute. A
      // length of zero or less keeps the last tempo.
      const int64 length = message->FindInt64(FIELD_DATA);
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
  if (sync != SYNC_LEAD) {
    Release(producer);
    return;
  }
  if (fLeading) return;
  if (fTempo > 0) producer->SetTransportTempo(fTempo);
  const status_t status = producer->LeadTransport();
  // fLeading is set on success alone, so a later SYNC_LEAD request tries again after a refusal.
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
