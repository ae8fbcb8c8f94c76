#include "output/TSyncOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "codes/MessageCodes.h"
#include "platform/kernel/AppIdentity.h"
#include "platform/midi/MidiLocalProducer.h"

bool TSyncOutput::MessageReceived(const BMessage* message, BMidiLocalProducer* producer) {
  switch (message->what) {
    case MSG_MIDI_CLOCK: {
      const int32 status = message->FindInt32(FIELD_DATA);
      bigtime_t when = 0;
      if (producer == nullptr || message->FindInt64(FIELD_WHEN, &when) != B_OK || when <= 0)
        return true;
      if (status >= 0xf8 && status <= 0xff)
        producer->SpraySystemRealTime(uint8(status), when);
      else if (status == 0xf2)
        producer->SpraySongPosition(message->FindInt16(FIELD_STEP), when);
      return true;
    }
    case MSG_TRANSPORT:
      if (producer == nullptr) return true;
      switch (message->FindInt32(FIELD_DATA)) {
        case TRANSPORT_STOP: producer->StopTransport(); break;
        case TRANSPORT_START: producer->StartTransport(false); break;
        case TRANSPORT_START_FROM_ZERO:
          // Another master may have gone since the last start: lead from this start on.
          if (fSync == SYNC_LEAD) Lead(producer);
          producer->StartTransport(true);
          break;
        default: break;
      }
      return true;
    case MSG_LEAD_TEMPO: {
      const int64 length = message->FindInt64(FIELD_DATA);
      int64 exact = 0;
      // A step is a sixteenth note: 15,000 / its length in ms beats per minute.
      if (message->FindInt64(FIELD_MICRO_BPM, &exact) == B_OK && exact > 0)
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
  const char* what = "a position";
  switch (message->FindInt32(FIELD_DATA)) {
    case TRANSPORT_FAULT_BAR: what = "a bar before bar 1"; break;
    case TRANSPORT_FAULT_BEAT: what = "a beat outside the bar"; break;
    case TRANSPORT_FAULT_TICK: what = "a tick outside its beat"; break;
    case TRANSPORT_FAULT_METER: what = "a meter of no beats or ticks"; break;
    case TRANSPORT_FAULT_TEMPO: what = "a tempo out of range"; break;
    default: break;
  }
  const double tempo = double(message->FindInt64(FIELD_MICRO_BPM)) / 1e6;
  fprintf(stderr, "%s: the JACK timebase master publishes %s; ignored, playing on at %.1f BPM\n",
          AppIdentity::Current().name, what, tempo);
}
