#pragma once
#include "codes/MessageCodes.h"

// The commands that change the instrument's state, as the panel's controls send them and the
// instrument (instrument/TInstrument) takes them from any view or input. Each is made here
// with its fields' names and types; the instrument reads them, checks their ranges and hands
// them on in this same form to the loopers that act on them and, as notices, to its views.
//
// Rows are 1 (A) to 3 (C), steps 0 to 15 (codes/Grid.h).

// "volm": the knob of `row` at `step` set to `value` (-1..127).
inline BMessage StepCommand(int16 row, int16 step, int32 value) {
  BMessage message(MSG_VOLUME);
  message.AddInt16(FIELD_ROW, row);
  message.AddInt16(FIELD_STEP, step);
  message.AddInt32(FIELD_DATA, value);
  return message;
}
// "inst": what `row` plays (codes/RowMode.h).
inline BMessage RowModeCommand(int16 row, int16 mode) {
  BMessage message(MSG_INSTRUMENT);
  message.AddInt16(FIELD_ROW, row);
  message.AddInt16(FIELD_INST, mode);
  return message;
}
// "ctra" / "ctrb": the control knob of row A or B set to `value` (-1..127).
inline BMessage ControlCommand(int16 row, int32 value) {
  BMessage message(row == 2 ? MSG_CONTROL_B : MSG_CONTROL_A);
  message.AddInt16(FIELD_ROW, row);
  message.AddInt32(FIELD_DATA, value);
  return message;
}
// "ctrl": the role of the control knob of row A or B (codes/ControlRole.h).
inline BMessage ControlRoleCommand(int16 row, int16 role) {
  BMessage message(MSG_CONTROL_ROLE);
  message.AddInt16(FIELD_ROW, row);
  message.AddInt16(FIELD_DATA, role);
  return message;
}
// "rvrb": the reverb (codes/Reverb.h).
inline BMessage ReverbCommand(int16 mode) {
  BMessage message(MSG_REVERB);
  message.AddInt16(FIELD_REVERB, mode);
  return message;
}
// "mout": the MIDI input the endpoint is connected to ("none": no input).
inline BMessage MidiConnectionCommand(const char* input) {
  BMessage message(MSG_MIDI_OUT);
  message.AddString(FIELD_NAME, input != nullptr ? input : "");
  return message;
}
// "temp", "duty", "slct", "sync": the tempo or duty knob (-1..127), the play mode
// (codes/PlayMode.h) or the sync choice (codes/SyncMode.h).
inline BMessage ValueCommand(uint32 what, int32 value) {
  BMessage message(what);
  message.AddInt32(FIELD_DATA, value);
  return message;
}
// "lamp": the last step of a run.
inline BMessage LastStepCommand(int16 step) {
  BMessage message(MSG_LAMP);
  message.AddInt16(FIELD_STEP, step);
  return message;
}
// "strg", "etrg", "ctrg": the copy a link goes to (its process id; 0 none).
inline BMessage LinkCommand(uint32 what, int32 team) {
  BMessage message(what);
  message.AddInt32(FIELD_TEAM, team);
  return message;
}
