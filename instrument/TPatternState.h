#pragma once
#include <string>

#include "codes/Grid.h"
#include "platform/kernel/OS.h"

// Everything a musician sets that a pattern file keeps: the step knobs, what each row plays,
// the tempo, duty and control knobs with the control roles, the play mode, the last step,
// the reverb, the Midi Connection (by port name) and its sync choice. Plain data; the
// instrument (TInstrument) holds the one that plays, its views and documents copies.
//
// Rows are 1 (A) to 3 (C) and steps 0 to 15, as everywhere; the accessors take them so.
// Only the controls' rows A and B have a control value and role.
class TPatternState {
public:
  // The instrument as it starts.
  TPatternState();

  bool operator==(const TPatternState& other) const = default;

  int32& Step(int row, int step) { return fSteps[row - kRowA][step]; }
  int32 Step(int row, int step) const { return fSteps[row - kRowA][step]; }
  // A row's mode (codes/RowMode.h).
  int32& RowMode(int row) { return fRowModes[row - kRowA]; }
  int32 RowMode(int row) const { return fRowModes[row - kRowA]; }
  // The control knob of row A or B and its role (codes/ControlRole.h).
  int32& ControlValue(int row) { return fControlValues[row - kRowA]; }
  int32 ControlValue(int row) const { return fControlValues[row - kRowA]; }
  int32& ControlRole(int row) { return fControlRoles[row - kRowA]; }
  int32 ControlRole(int row) const { return fControlRoles[row - kRowA]; }

  int32 tempo;                 // -1..127, the tempo knob
  int32 duty;                  // -1..127, the duty knob
  int32 playMode;              // codes/PlayMode.h
  int32 lastStep;              // 0..15
  int32 reverb;                // codes/Reverb.h
  int32 sync;                  // codes/SyncMode.h
  std::string midiConnection;  // "none" or the name of a MIDI input

private:
  int32 fSteps[kRows][kSteps];       // -1..127
  int32 fRowModes[kRows];
  int32 fControlValues[kControlRows];  // -1..127
  int32 fControlRoles[kControlRows];
};
