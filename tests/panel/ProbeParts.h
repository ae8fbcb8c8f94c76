#pragma once
#include "instrument/TInstrument.h"
#include "tests/panel/ProbeOutput.h"
#include "tests/panel/ProbeTimer.h"
#include "tests/support/MessageRecorder.h"

// An instrument's parts whose clock and output log what they handle (the clock not ticking
// when `clockTicks` is false). The logs outlive the instrument.
inline TInstrument::Parts ProbeParts(MessageRecorder* clockLog, MessageRecorder* outputLog,
                                     bool clockTicks = true) {
  TInstrument::Parts parts;
  parts.output = [outputLog](BHandler* instrument, const char* endpoint) -> TOutput* {
    return new ProbeOutput(outputLog, instrument, endpoint);
  };
  parts.clock = [clockLog, clockTicks](BHandler* instrument, BLooper* output, int32 tempo,
                                       int32 duty) -> TTimer* {
    return new ProbeTimer(clockLog, instrument, output, tempo, duty, clockTicks);
  };
  return parts;
}
