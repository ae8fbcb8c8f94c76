#pragma once
#include "platform/kernel/OS.h"

// What a row plays, as its menu sends it (int16 "inst" of "inst") and the note output keeps
// it: a General MIDI program 0..127, or one of these codes. The velocity and clock codes
// are row C's alone: with them row C's values set something for the other rows or the
// clock instead of sounding.
enum RowMode : int16 {
  kModeVelocityA = -1,    // row C's values are row A's velocities
  kModeVelocityB = -2,    // row C's values are row B's velocities
  kModeVelocityAB = -3,   // row C's values are both rows' velocities
  kModeClock = -7,        // row C's values are tempo offsets for the clock
  kModePercussion = -10,  // the synthesizer's percussion channel
  kModeMidiOut = -127,    // the published MIDI output endpoint, on the row's channel
  kModeOff = 128,         // silent
};

// The General MIDI programs are the modes 0 to kPrograms - 1.
constexpr int16 kPrograms = 128;

constexpr bool IsVelocityMode(int32 mode) {
  return mode == kModeVelocityA || mode == kModeVelocityB || mode == kModeVelocityAB;
}

// Row C's values are plain numbers, not notes: velocities or tempo offsets.
constexpr bool IsNumericMode(int32 mode) { return IsVelocityMode(mode) || mode == kModeClock; }

// The program a row plays when the instrument starts: A a square wave (80), B a sawtooth
// wave (81), C steel drums (114).
constexpr int16 StartingProgram(int row) { return row == 1 ? 80 : row == 2 ? 81 : 114; }

// The labels of the modes, as the row menus show them and pattern files name them: the
// General MIDI programs by their names ("B_ACOUSTIC_GRAND" ... "B_GUNSHOT"), the others
// "off", "midiout", "Velosity of A", "Velosity of B", "Velosity of A,B", "Clock" and
// "Percussion".
//
// The label of a General MIDI program 0 to 127 ("" for any other number).
const char* ProgramName(int program);
// The label of a mode in the menu of `row` (1 to 3), or null for a code that menu does not
// hold (a row C mode on row A or B, a number that is no mode, a row that is none).
const char* RowModeLabel(int row, int32 mode);
// The mode of the item of row's menu with this label; false when the menu has none.
bool RowModeOfLabel(int row, const char* label, int16* mode);
// Whether row's menu holds this mode.
inline bool IsRowMode(int row, int32 mode) { return RowModeLabel(row, mode) != nullptr; }
