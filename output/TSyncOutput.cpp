#include "output/TSyncOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "codes/ClockMessages.h"
#include "codes/MessageCodes.h"
#include "platform/kernel/AppIdentity.h"
#include "platform/midi/MidiLocalProducer.h"

bool TSyncOutput::MessageReceived(const BMessage* message, BMidiLocalProducer* producer) {
  switch (message->what) {
    case MSG_MIDI_CLOCK: {
      uint8 status;
      int32 position;
      bigtime_t when;
      if (producer != nullptr && ReadMidiClock(*message, &status, &when))
        producer->SpraySystemRealTime(status, when);
      else if (producer != nullptr && ReadSongPosition(*message, &position, &when))
        producer->SpraySongPosition(position, when);
      return true;
    }
    case MSG_TRANSPORT: {
      TransportRequest request;
      if (producer == nullptr || !ReadTransport(*message, &request)) return true;
      switch (request) {
        case kTransportStop: producer->StopTransport(); break;
        case kTransportStart: producer->StartTransport(false); break;
        case kTransportStartFromZero:
          // Another master may have gone since the last start: lead from this start on.
          if (fSync == SYNC_LEAD) Lead(producer);
          producer->StartTransport(true);
          break;
      }
      return true;
    }
    case MSG_LEAD_TEMPO: {
      bigtime_t length = 0;
      int64 exact = 0;
      ReadLeadTempo(*message, &length, &exact);
      // A step is a sixteenth note: 15,000 / its length in ms beats per minute.
      if (exact > 0)
        fTempo = double(exact) / 1e6;
      else if (length > 0)
        fTempo = 15e6 / double(length);
      if (producer != nullptr && fTempo > 0) producer->SetTransportTempo(fTempo);
      return true;
    }
    case MSG_SYNC:
      SetSync(message->FindInt32(FIELD_DATA), producer);
      return true;
    case MSG_TRANSPORT_FAULT:
      ReportFault(message);
      return true;
    default:
      return false;
  }
}

void TSyncOutput::SetSync(int32 sync, BMidiLocalProducer* producer) {
  fSync = sync;
  fToldBusy = false;
  if (producer == nullptr) return;
  producer->HoldTransportStarts(sync == SYNC_FOLLOW || sync == SYNC_LEAD);
  if (sync != SYNC_LEAD) {
    Release(producer);
    return;
  }
  Lead(producer);
}

void TSyncOutput::Lead(BMidiLocalProducer* producer) {
  if (fTempo > 0) producer->SetTransportTempo(fTempo);
  const status_t status = producer->LeadTransport();
  if (status == 0) {
    fLeading = true;
    fToldBusy = false;
  } else if (status == EBUSY) {
    if (!fToldBusy)
      fprintf(stderr, "%s: another program is the JACK timebase master: Orlo starts and stops "
                      "the transport and follows its tempo (it leads once that program has "
                      "gone, from the next start)\n", AppIdentity::Current().name);
    fToldBusy = true;
  } else if (!fToldBusy) {
    fprintf(stderr, "%s: couldn't lead the JACK transport: %s\n", AppIdentity::Current().name,
            strerror(status));
    fToldBusy = true;
  }
}

void TSyncOutput::Release(BMidiLocalProducer* producer) {
  if (!fLeading || producer == nullptr) return;
  producer->ReleaseTransport();
  fLeading = false;
}

void TSyncOutput::ReportFault(const BMessage* message) {
  int32 fault = 0;
  int64 microBpm = 0;
  if (!ReadTransportFault(*message, &fault, &microBpm)) return;
  const char* what = "a position";
  switch (fault) {
    case TRANSPORT_FAULT_BAR: what = "a bar before bar 1"; break;
    case TRANSPORT_FAULT_BEAT: what = "a beat outside the bar"; break;
    case TRANSPORT_FAULT_TICK: what = "a tick outside its beat"; break;
    case TRANSPORT_FAULT_METER: what = "a meter of no beats or ticks"; break;
    case TRANSPORT_FAULT_TEMPO: what = "a tempo out of range"; break;
    default: break;
  }
  const double tempo = double(microBpm) / 1e6;
  fprintf(stderr, "%s: the JACK timebase master publishes %s; ignored, playing on at %.1f BPM\n",
          AppIdentity::Current().name, what, tempo);
}
