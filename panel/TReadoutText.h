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
  // The tempo the clock plays at a tempo value: the beats per minute of the step it
  // actually plays (a sixteenth note of whole 10 ms ticks), to a tenth, and the step's
  // length: "65.2 BPM \u00b7 230 ms" for 32. Tempos beyond -1..254 are held there, as the
  // clock holds them.
  static std::string Tempo(int32 tempo);
  // A followed transport's tempo in the same form, the step being its sixteenth note:
  // "120.0 BPM \u00b7 125 ms", "97.5 BPM \u00b7 154 ms".
  static std::string Bpm(double beatsPerMinute);
  // The gate of a step, in percent of the step, for a duty and a tempo value, rounded.
  static int32 DutyPercent(int32 duty, int32 tempo);
  // How long each note sounds and what share of the step that is: "110 ms \u00b7 48 %" for
  // duty 64 at tempo 32.
  static std::string Duty(int32 duty, int32 tempo);
  // The play-mode selector: "0 Step", "1 Single", "2 Repeat"; the plain number otherwise.
  static std::string Mode(int32 mode);
  // Any other knob: its value.
  static std::string Plain(int32 value);
};
