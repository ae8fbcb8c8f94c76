/*
 * Copies a panel's controls into a TPattern and drives the same controls from one. Menus are found
 * by view name and their items matched by the number in the item's message, not by label or
 * position; knobs are reached through the panel's members. Apply brackets its changes with a begin
 * and an end message, and some of them travel through the window's queue, so the order of its
 * steps matters.
 */
#include "app/TPanelPattern.h"

#include "codes/Grid.h"
#include "codes/MessageCodes.h"
#include "clock/TTimer.h"
#include "controls/TSelectnob.h"
#include "controls/TVolumenob.h"
#include "panel/TMidioutMenuField.h"
#include "output/TOutput.h"
#include "panel/OrloView.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuField.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/Window.h"

namespace {


// Null when the panel has no view of that name or the view is no menu field; Marked then gives its
// fallback and Choose does nothing.
BMenu* FieldMenu(const OrloView* panel, const char* name) {
  BMenuField* field = dynamic_cast<BMenuField*>(panel->FindView(name));
  return field != nullptr ? field->Menu() : nullptr;
}

// The `field` of a menu item's message, int16 or int32, if it has one.
bool ItemValue(const BMenuItem* item, const char* field, int32* value) {
  // An item without a message, or with the field in neither width, has no value and can be neither
  // read nor chosen.
  if (item == nullptr || item->Message() == nullptr) return false;
  int16 narrow;
  if (item->Message()->FindInt16(field, &narrow) == B_OK) {
    *value = narrow;
    return true;
  }
  return item->Message()->FindInt32(field, value) == B_OK;
}

// The `field` of the marked item's message, or `fallback`.
int32 Marked(const OrloView* panel, const char* name, const char* field, int32 fallback) {
  BMenu* menu = FieldMenu(panel, name);
  int32 value;
  if (menu == nullptr || !ItemValue(menu->FindMarked(), field, &value)) return fallback;
  return value;
}

// Marks and invokes the item whose message has `value` in `field`, as choosing it does.
void Choose(OrloView* panel, const char* name, const char* field, int32 value) {
  // Only the first match is invoked. When no item has the value, the earlier choice stays marked
  // and no message is sent.
  BMenu* menu = FieldMenu(panel, name);
  if (menu == nullptr) return;
  for (int32 i = 0; i < menu->CountItems(); i++) {
    BMenuItem* item = menu->ItemAt(i);
    int32 code;
    // The order of the test matters: code is set only when ItemValue succeeds.
    if (!ItemValue(item, field, &code) || code != value) continue;
    item->SetMarked(true);
    item->Invoke();
    return;
  }
}

// Points to the first of the row's knobs, to be indexed by step. Any row other than kRowA and
// kRowB gives row C, so callers must keep within kRowA..kRowC.
TVolumenob* const* Row(const OrloView* panel, int row) {
  return row == kRowA ? panel->knobA : row == kRowB ? panel->knobB : panel->knobC;
}

}  // namespace

TPattern TPanelPattern::Read(const OrloView* panel, const std::string& connection) {
  TPattern pattern;
  for (int row = kRowA; row <= kRowC; row++) {
    for (int step = 0; step < kSteps; step++)
      pattern.Step(row, step) = Row(panel, row)[step]->Value();
    // The fallback is the value the fresh pattern already holds, so a menu with nothing marked
    // leaves the default in place. The other menus below are read the same way.
    pattern.RowMode(row) = Marked(panel, RowName(row), FIELD_INST, pattern.RowMode(row));
  }
  pattern.tempo = panel->tempoknob->Value();
  pattern.duty = panel->dutyknob->Value();
  pattern.playMode = panel->modeknob->Value();
  // Counted from 0, unlike the file, where TPattern writes it plus one: a markstep of 15 is saved
  // as 16.
  pattern.lastStep = panel->markstep;
  pattern.ControlValue(kRowA) = panel->ctrlknobA->Value();
  pattern.ControlValue(kRowB) = panel->ctrlknobB->Value();
  for (int row = kRowA; row <= kRowB; row++)
    pattern.ControlRole(row) = Marked(panel, ControlName(row), FIELD_DATA, pattern.ControlRole(row));
  pattern.reverb = Marked(panel, "Reverb", FIELD_REVERB, pattern.reverb);
  pattern.midiConnection = connection;
  pattern.sync = Marked(panel, "Sync", FIELD_DATA, pattern.sync);
  return pattern;
}

void TPanelPattern::Apply(OrloView* panel, const TPattern& pattern) {
  BMessage begin(MSG_PATTERN_BEGIN);
  // Posted straight to the output, so it is queued there ahead of whatever the controls send
  // during this call.
  panel->output->PostMessage(&begin);

  // The menus first: a row's mode decides where its values go.
  for (int row = kRowA; row <= kRowC; row++)
    Choose(panel, RowName(row), FIELD_INST, pattern.RowMode(row));
  for (int row = kRowA; row <= kRowB; row++)
    Choose(panel, ControlName(row), FIELD_DATA, pattern.ControlRole(row));
  Choose(panel, "Reverb", FIELD_REVERB, pattern.reverb);
  Choose(panel, "Sync", FIELD_DATA, pattern.sync);

  // Not set through Choose: the connection is a name, not a number, and the menu may not list that
  // input now. The field shows the name and the window is sent the message with it.
  if (auto* field = dynamic_cast<TMidioutMenuField*>(panel->FindView("midiout"))) {
    field->ShowConnection(pattern.midiConnection.c_str());
    BMessage connect(MSG_MIDI_OUT);
    connect.AddString(FIELD_NAME, pattern.midiConnection.c_str());
    panel->Window()->PostMessage(&connect);
  }

  for (int row = kRowA; row <= kRowC; row++)
    for (int step = 0; step < kSteps; step++) Row(panel, row)[step]->SetValue(pattern.Step(row, step));
  panel->ctrlknobA->SetValue(pattern.ControlValue(kRowA));
  panel->ctrlknobB->SetValue(pattern.ControlValue(kRowB));
  panel->tempoknob->SetValue(pattern.tempo);
  panel->dutyknob->SetValue(pattern.duty);
  panel->modeknob->SetValue(pattern.playMode);

  BMessage lamp(MSG_LAMP);
  lamp.AddInt16(FIELD_STEP, int16(pattern.lastStep));
  // Called directly instead of posted, so the panel has handled the lamp before Apply returns.
  panel->MessageReceived(&lamp);

  // The menu choices reach the output through the window, after this message; the end
  // mark follows them the same way.
  BMessage end(MSG_PATTERN_END);
  // Apply runs on the window's thread, so what it posts to the window is handled only after it
  // returns, in the order posted. Posting the end mark earlier would put it ahead of choices it
  // has to follow.
  panel->Window()->PostMessage(&end);
}
