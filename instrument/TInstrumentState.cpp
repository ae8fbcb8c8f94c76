/*
 * Checks and applies changes to an instrument's state, and turns that state into messages and
 * back. Commands reach Apply directly or through ApplyNotice, which unwraps them from a notice;
 * whole patterns travel as one raw block of numbers beside the connection name. Pattern values are
 * tested for range before they are stored, and a refused message leaves the state as it was.
 */
#include "instrument/TInstrumentState.h"

#include <cstring>

#include "codes/Commands.h"
#include "codes/ControlRole.h"
#include "codes/Grid.h"
#include "codes/MessageCodes.h"
#include "codes/PlayMode.h"
#include "codes/Reverb.h"
#include "codes/RowMode.h"
#include "codes/SyncMode.h"

namespace {

// A pattern's numbers in one block: the steps row by row, the row modes, the control values
// and roles, then tempo, duty, play mode, last step, reverb and sync.
constexpr int kNumbers = kRows * kSteps + kRows + 2 * kControlRows + 6;

// The order must match Unpack and the count in kNumbers: 48 steps, 3 row modes, 2 control values,
// 2 roles and 6 single values make 61. Step 3 of row B lands at index 16 + 3 = 19, tempo at 48 + 3
// + 4 = 55.
void Pack(const TPatternState& p, int32* n) {
  for (int row = kRowA; row <= kRowC; row++)
    for (int step = 0; step < kSteps; step++) *n++ = p.Step(row, step);
  for (int row = kRowA; row <= kRowC; row++) *n++ = p.RowMode(row);
  for (int row = kRowA; row <= kRowB; row++) *n++ = p.ControlValue(row);
  for (int row = kRowA; row <= kRowB; row++) *n++ = p.ControlRole(row);
  for (int32 value : {p.tempo, p.duty, p.playMode, p.lastStep, p.reverb, p.sync}) *n++ = value;
}

// Checks neither length nor ranges, so the caller must pass a full block and test the result, as
// ReadPattern does.
void Unpack(const int32* n, TPatternState* p) {
  for (int row = kRowA; row <= kRowC; row++)
    for (int step = 0; step < kSteps; step++) p->Step(row, step) = *n++;
  for (int row = kRowA; row <= kRowC; row++) p->RowMode(row) = *n++;
  for (int row = kRowA; row <= kRowB; row++) p->ControlValue(row) = *n++;
  for (int row = kRowA; row <= kRowB; row++) p->ControlRole(row) = *n++;
  for (int32* value : {&p->tempo, &p->duty, &p->playMode, &p->lastStep, &p->reverb, &p->sync})
    *value = *n++;
}

bool Int16Of(const BMessage& message, const char* field, int16* value) {
  return message.FindInt16(field, value) == B_OK;
}
bool Int32Of(const BMessage& message, const char* field, int32* value) {
  return message.FindInt32(field, value) == B_OK;
}

}  // namespace

// Each case finishes its checks before it writes, so an early return leaves nothing half changed.
// The order within a check matters too: the locals start uninitialised and may be tested only
// after their lookup has succeeded.
bool TInstrumentState::Apply(const BMessage& command, BMessage* applied) {
  BMessage result;
  int16 row, step, code;
  int32 value;
  switch (command.what) {
    case MSG_VOLUME:
      if (!Int16Of(command, FIELD_ROW, &row) || !Int16Of(command, FIELD_STEP, &step) ||
          !Int32Of(command, FIELD_DATA, &value) || !IsRow(row) || !IsStep(step) ||
          !IsKnobValue(value))
        return false;
      pattern.Step(row, step) = value;
      result = StepCommand(row, step, value);
      break;
    case MSG_INSTRUMENT:
      if (!Int16Of(command, FIELD_ROW, &row) || !Int16Of(command, FIELD_INST, &code) ||
          !IsRowMode(row, code))
        return false;
      pattern.RowMode(row) = code;
      result = RowModeCommand(row, code);
      break;
    case MSG_CONTROL_A:
    case MSG_CONTROL_B:
      // The row follows from the command code; no row field is read.
      row = command.what == MSG_CONTROL_A ? kRowA : kRowB;
      if (!Int32Of(command, FIELD_DATA, &value) || !IsKnobValue(value)) return false;
      pattern.ControlValue(row) = value;
      result = ControlCommand(row, value);
      break;
    case MSG_CONTROL_ROLE:
      // The role is an int16 in FIELD_DATA, where the knob commands keep an int32. HasControl
      // guards the accessor: row 3 would index element 2 of a two-element array.
      if (!Int16Of(command, FIELD_ROW, &row) || !Int16Of(command, FIELD_DATA, &code) ||
          !HasControl(row) || !IsControlRole(code))
        return false;
      pattern.ControlRole(row) = code;
      result = ControlRoleCommand(row, code);
      break;
    case MSG_REVERB:
      if (!Int16Of(command, FIELD_REVERB, &code) || !IsReverb(code)) return false;
      pattern.reverb = code;
      result = ReverbCommand(code);
      break;
    case MSG_MIDI_OUT: {
      const char* name = nullptr;
      // IsValid refuses an empty name as well, so accepting one here would make a state that
      // ReadFrom rejects.
      if (command.FindString(FIELD_NAME, &name) != B_OK || name[0] == '\0') return false;
      pattern.midiConnection = name;
      result = MidiConnectionCommand(name);
      break;
    }
    case MSG_TEMPO:
    case MSG_DUTY:
      if (!Int32Of(command, FIELD_DATA, &value) || !IsKnobValue(value)) return false;
      (command.what == MSG_TEMPO ? pattern.tempo : pattern.duty) = value;
      result = ValueCommand(command.what, value);
      break;
    case MSG_SELECT:
      if (!Int32Of(command, FIELD_DATA, &value) || !IsPlayMode(value)) return false;
      pattern.playMode = value;
      result = ValueCommand(command.what, value);
      break;
    case MSG_SYNC:
      if (!Int32Of(command, FIELD_DATA, &value) || !IsSyncMode(value)) return false;
      pattern.sync = value;
      result = ValueCommand(command.what, value);
      break;
    case MSG_LAMP:
      if (!Int16Of(command, FIELD_STEP, &step) || !IsStep(step)) return false;
      pattern.lastStep = step;
      result = LastStepCommand(step);
      break;
    case MSG_START_TRIGGER:
    case MSG_END_TRIGGER:
    case MSG_CLOCK_TARGET:
      // Zero passes, since it switches the link off.
      if (!Int32Of(command, FIELD_TEAM, &value) || value < 0) return false;
      links[LinkTriggerIndex(command.what)] = value;
      result = LinkCommand(command.what, value);
      break;
    default:
      return false;
  }
  // Copied out only here, so a refused command leaves the caller's message untouched.
  if (applied != nullptr) *applied = result;
  return true;
}

bool TInstrumentState::ApplyNotice(const BMessage& notice) {
  switch (notice.what) {
    case MSG_CHANGED: {
      // The notice holds the command's code in FIELD_CHANGE beside the command's own fields, so
      // putting that code into a copy makes it a command again. With MSG_TEMPO there and 100 in
      // FIELD_DATA, Apply sets the tempo to 100.
      BMessage command(notice);
      command.what = uint32(notice.FindInt32(FIELD_CHANGE));
      return Apply(command);
    }
    case MSG_INSTRUMENT_STATE:
      return ReadFrom(notice);
    case MSG_RUN_STATE:
      running = notice.FindInt32(FIELD_DATA) != 0;
      return true;
    case MSG_LINK_OFF: {
      const int index = LinkTriggerIndex(uint32(notice.FindInt32(FIELD_DATA)));
      // The code comes from the message's data, so one that names no link must stop before it
      // indexes the array.
      if (index < 0) return false;
      links[index] = 0;
      return true;
    }
    default:
      return false;
  }
}

void TInstrumentState::AddPattern(const TPatternState& p, BMessage* message) {
  int32 numbers[kNumbers];
  Pack(p, numbers);
  message->AddData(FIELD_PATTERN, B_RAW_TYPE, numbers, sizeof numbers);
  message->AddString(FIELD_NAME, p.midiConnection.c_str());
}

bool TInstrumentState::ReadPattern(const BMessage& message, TPatternState* pattern) {
  const void* data = nullptr;
  ssize_t size = 0;
  const char* name = nullptr;
  // The size must be exact, 61 numbers of 4 bytes or 244 bytes, because the copy below reads a
  // full block whatever arrived.
  if (message.FindData(FIELD_PATTERN, B_RAW_TYPE, 0, &data, &size) != B_OK ||
      size != ssize_t(kNumbers * sizeof(int32)) || message.FindString(FIELD_NAME, &name) != B_OK)
    return false;
  int32 numbers[kNumbers];
  std::memcpy(numbers, data, sizeof numbers);
  TPatternState read;
  Unpack(numbers, &read);
  read.midiConnection = name;
  if (!IsValid(read)) return false;
  *pattern = read;
  return true;
}

bool TInstrumentState::IsValid(const TPatternState& p) {
  for (int row = kRowA; row <= kRowC; row++) {
    for (int step = 0; step < kSteps; step++)
      if (!IsKnobValue(p.Step(row, step))) return false;
    // Which modes are allowed depends on the row, so the row is passed along.
    if (!IsRowMode(row, p.RowMode(row))) return false;
  }
  for (int row = kRowA; row <= kRowB; row++)
    if (!IsKnobValue(p.ControlValue(row)) || !IsControlRole(p.ControlRole(row))) return false;
  return IsKnobValue(p.tempo) && IsKnobValue(p.duty) && IsPlayMode(p.playMode) &&
         IsStep(p.lastStep) && IsReverb(p.reverb) && IsSyncMode(p.sync) &&
         !p.midiConnection.empty();
}

void TInstrumentState::AddTo(BMessage* message) const {
  AddPattern(pattern, message);
  message->AddData(FIELD_LINKS, B_RAW_TYPE, links, sizeof links);
  message->AddInt32(FIELD_DATA, running ? 1 : 0);
}

bool TInstrumentState::ReadFrom(const BMessage& message) {
  TPatternState read;
  const void* data = nullptr;
  ssize_t size = 0;
  if (!ReadPattern(message, &read) ||
      message.FindData(FIELD_LINKS, B_RAW_TYPE, 0, &data, &size) != B_OK ||
      size != ssize_t(sizeof links))
    return false;
  // Assignment starts only after both lookups have passed, so a good pattern with missing or
  // wrongly sized links changes nothing.
  pattern = read;
  std::memcpy(links, data, sizeof links);
  running = message.FindInt32(FIELD_DATA) != 0;
  return true;
}

// Makes 62 commands: 48 steps, 2 control values, 3 row modes, 2 roles and 7 single settings. The
// order is not that of Pack.
std::vector<BMessage> TInstrumentState::Commands(const TPatternState& p) {
  std::vector<BMessage> commands;
  for (int16 row = kRowA; row <= kRowC; row++)
    for (int16 step = 0; step < kSteps; step++)
      commands.push_back(StepCommand(row, step, p.Step(row, step)));
  for (int16 row = kRowA; row <= kRowB; row++)
    commands.push_back(ControlCommand(row, p.ControlValue(row)));
  for (int16 row = kRowA; row <= kRowC; row++)
    commands.push_back(RowModeCommand(row, int16(p.RowMode(row))));
  // Roles follow the control values and row modes because TOutput bends as soon as a pitch-bend
  // role arrives, with the value and mode it holds then. Sent earlier, the bend could carry the
  // old value or go to the old destination.
  for (int16 row = kRowA; row <= kRowB; row++)
    commands.push_back(ControlRoleCommand(row, int16(p.ControlRole(row))));
  commands.push_back(ReverbCommand(int16(p.reverb)));
  commands.push_back(MidiConnectionCommand(p.midiConnection.c_str()));
  commands.push_back(ValueCommand(MSG_TEMPO, p.tempo));
  commands.push_back(ValueCommand(MSG_DUTY, p.duty));
  commands.push_back(ValueCommand(MSG_SELECT, p.playMode));
  commands.push_back(LastStepCommand(int16(p.lastStep)));
  commands.push_back(ValueCommand(MSG_SYNC, p.sync));
  return commands;
}
