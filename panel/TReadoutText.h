#pragma once
#include <string>

#include "platform/kernel/OS.h"

// The texts of the panel's value readout, and the arithmetic behind them. Pure functions:
// each gives the same text for the same values.
class TReadoutText {
public:
  // Scientific pitch notation with sharps, middle C (60) as "C4": 0 "C-1", 54 "F#3",
  // 127 "G9"; "—" for a value below 0 (a step with no note).
  static std::string NoteName(int32 note);
  // A pitch step knob: "C4 60", "F#3 54"; "—" for -1.
  static std::string Note(int32 value);
  // The beats per minute a tempo value stands for (2t + 4): "68 BPM" for 32.
  static std::string Tempo(int32 tempo);
  // The gate of a step, in percent of the step, for a duty and a tempo value, as the
  // clock reckons it: a step lasts lasttick + 1 ticks with lasttick = 750 / (t + 2), t held
  // to -1..254, and the gate is max(1, (d + 2) * lasttick / 128) ticks.
  static int32 DutyPercent(int32 duty, int32 tempo);
  // "48 %" for duty 64 at tempo 32.
  static std::string Duty(int32 duty, int32 tempo);
  // The play-mode selector: "0 Step", "1 Single", "2 Repeat"; the plain number otherwise.
  static std::string Mode(int32 mode);
  // Any other knob: its value.
  static std::string Plain(int32 value);
};
