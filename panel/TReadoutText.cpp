#include "panel/TReadoutText.h"

#include <algorithm>
#include <cmath>

namespace {

const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F",
                                    "F#", "G", "G#", "A", "A#", "B"};
const char* const kNoNote = "\xe2\x80\x94";  // an em dash

}  // namespace

std::string TReadoutText::NoteName(int32 note) {
  if (note < 0) return kNoNote;
  return std::string(kNoteNames[note % 12]) + std::to_string(note / 12 - 1);
}

std::string TReadoutText::Note(int32 value) {
  if (value < 0) return kNoNote;
  return NoteName(value) + " " + std::to_string(value);
}

std::string TReadoutText::Tempo(int32 tempo) {
  return std::to_string(2 * int64(tempo) + 4) + " BPM";
}

int32 TReadoutText::DutyPercent(int32 duty, int32 tempo) {
  const int64 t = std::clamp<int64>(tempo, -1, 254);
  const int64 lasttick = 750 / (t + 2);
  const int64 gate = std::max<int64>(1, ((int64(duty) + 2) * lasttick) / 128);
  return int32(std::lround(100.0 * double(gate) / double(lasttick + 1)));
}

std::string TReadoutText::Duty(int32 duty, int32 tempo) {
  return std::to_string(DutyPercent(duty, tempo)) + " %";
}

std::string TReadoutText::Mode(int32 mode) {
  static const char* const kModes[] = {"Step", "Single", "Repeat"};
  if (mode < 0 || mode > 2) return Plain(mode);
  return std::to_string(mode) + " " + kModes[mode];
}

std::string TReadoutText::Plain(int32 value) { return std::to_string(value); }
