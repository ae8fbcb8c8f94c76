/*
 * Formats knob values as short readout texts, taking step and gate times from StepLength so that
 * the tempo and duty figures rest on the same arithmetic.
 */
#include "panel/TReadoutText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "clock/StepLength.h"
#include "codes/PlayMode.h"

namespace {

const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F",
                                    "F#", "G", "G#", "A", "A#", "B"};
const char* const kNoNote = "\xe2\x80\x94";  // an em dash
const char* const kDot = " \xc2\xb7 ";        // a middle dot between two figures

}  // namespace

std::string TReadoutText::NoteName(int32 note) {
  if (note < 0) return kNoNote;
  // The remainder picks the name and the quotient the octave: 61 gives 61 % 12 = 1, "C#", and 61 /
  // 12 - 1 = 4, so "C#4".
  return std::string(kNoteNames[note % 12]) + std::to_string(note / 12 - 1);
}

std::string TReadoutText::Note(int32 value) {
  if (value < 0) return kNoNote;
  return NoteName(value) + " " + std::to_string(value);
}

std::string TReadoutText::Tempo(int32 tempo) {
  const int32 milliseconds = StepLength::StepMilliseconds(tempo);
  // Four steps to the beat.
  const double bpm = 60000.0 / (4.0 * milliseconds);
  char text[48];
  std::snprintf(text, sizeof text, "%.1f BPM%s%d ms", bpm, kDot, int(milliseconds));
  return text;
}

std::string TReadoutText::Bpm(double beatsPerMinute) {
  char text[48];
  std::snprintf(text, sizeof text, "%.1f BPM%s%.0f ms", beatsPerMinute, kDot,
                beatsPerMinute > 0 ? 15000.0 / beatsPerMinute : 0.0);
  return text;
}

int32 TReadoutText::DutyPercent(int32 duty, int32 tempo) {
  // 110 ms of a 230 ms step is 47.8, rounded to 48.
  return int32(std::lround(100.0 * StepLength::GateMilliseconds(duty, tempo) /
                           StepLength::StepMilliseconds(tempo)));
}

std::string TReadoutText::Duty(int32 duty, int32 tempo) {
  return std::to_string(StepLength::GateMilliseconds(duty, tempo)) + " ms" + kDot +
         std::to_string(DutyPercent(duty, tempo)) + " %";
}

std::string TReadoutText::Mode(int32 mode) {
  // The range check keeps the name table from being read outside its entries.
  if (mode < 0 || mode >= kPlayModes) return Plain(mode);
  return std::to_string(mode) + " " + kPlayModeNames[mode];
}

std::string TReadoutText::Plain(int32 value) { return std::to_string(value); }
