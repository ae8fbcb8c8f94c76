#pragma once
#include "codes/MessageCodes.h"
#include "instrument/TInstrument.h"
#include "tests/support/MessageRecorder.h"

// The real instrument, with every message it handles written to a log first (the clock's
// lamps and pulses left out, so a long run does not flood it).
class ProbeInstrument : public TInstrument {
public:
  ProbeInstrument(MessageRecorder* log, const char* endpoint, const Parts& parts)
      : TInstrument(endpoint, parts), fLog(log) {}

  void DispatchMessage(BMessage* message, BHandler* target) override {
    switch (message->what) {
      case MSG_PULSE:
      case MSG_HALF:
      case MSG_LAMP_ON:
      case MSG_LAMP_OFF:
        break;
      default:
        fLog->Add(*message);
        break;
    }
    TInstrument::DispatchMessage(message, target);
  }

private:
  MessageRecorder* fLog;
};
