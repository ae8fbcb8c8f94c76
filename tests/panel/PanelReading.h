#pragma once
#include "codes/Grid.h"
#include "codes/MessageCodes.h"
#include "controls/TSelectnob.h"
#include "controls/TVolumenob.h"
#include "instrument/TPatternState.h"
#include "panel/OrloView.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuField.h"
#include "platform/interface/MenuItem.h"

// What a panel's controls show, read back as a pattern: the knobs' values, the marked menu
// items, the marked lamp and the Midi Connection field's label. Read it on the window's
// thread or while the window is idle. The instrument never reads its views; this is how a
// test sees that a view shows what the instrument holds.
namespace panel_reading {

// The `field` of the marked item's message of a menu field, or `fallback`.
inline int32 Marked(const OrloView* panel, const char* name, const char* field, int32 fallback) {
  auto* menuField = dynamic_cast<BMenuField*>(panel->FindView(name));
  if (menuField == nullptr) return fallback;
  const BMenuItem* item = menuField->Menu()->FindMarked();
  if (item == nullptr || item->Message() == nullptr) return fallback;
  int16 narrow;
  if (item->Message()->FindInt16(field, &narrow) == B_OK) return narrow;
  int32 wide;
  if (item->Message()->FindInt32(field, &wide) == B_OK) return wide;
  return fallback;
}

}  // namespace panel_reading

inline TPatternState ShownPattern(const OrloView* panel) {
  using panel_reading::Marked;
  TPatternState shown;
  for (int row = kRowA; row <= kRowC; row++) {
    for (int step = 0; step < kSteps; step++)
      shown.Step(row, step) = panel->StepKnob(row, step)->Value();
    shown.RowMode(row) = Marked(panel, RowName(row), FIELD_INST, -1000);
  }
  shown.tempo = panel->TempoKnob()->Value();
  shown.duty = panel->DutyKnob()->Value();
  shown.playMode = panel->ModeKnob()->Value();
  shown.lastStep = panel->MarkedStep();
  for (int row = kRowA; row <= kRowB; row++) {
    shown.ControlValue(row) = panel->ControlKnob(row)->Value();
    shown.ControlRole(row) = Marked(panel, ControlName(row), FIELD_DATA, -1000);
  }
  shown.reverb = Marked(panel, "Reverb", FIELD_REVERB, -1000);
  shown.sync = Marked(panel, "Sync", FIELD_DATA, -1000);
  auto* midiout = dynamic_cast<BMenuField*>(panel->FindView("midiout"));
  shown.midiConnection = midiout != nullptr ? midiout->MenuLabel() : "";
  return shown;
}
