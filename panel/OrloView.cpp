#include "panel/OrloView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "clock/StepLength.h"
#include "codes/ClockMessages.h"
#include "codes/Commands.h"
#include "codes/Grid.h"
#include "codes/MessageCodes.h"
#include "codes/ControlRole.h"
#include "codes/LinkTrigger.h"
#include "codes/PlayMode.h"
#include "codes/Reverb.h"
#include "controls/TButton.h"
#include "controls/TLamp.h"
#include "controls/TSelectnob.h"
#include "controls/TVolumenob.h"
#include "instrument/TInstrument.h"
#include "instrument/TInstrumentState.h"
#include "panel/TMidioutMenuField.h"
#include "panel/TOutputMenuField.h"
#include "panel/TFileLabel.h"
#include "panel/TMenuField.h"
#include "panel/TReadoutView.h"
#include "platform/interface/Box.h"
#include "platform/interface/Font.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuField.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/PopUpMenu.h"

namespace {

// Horizontal distance between step columns: step 15 is shifted by 465, so its lamp spans 604 to
// 624.
constexpr float kColumnStep = 31;
constexpr float kFieldStep = 22;

// Lamp states.
constexpr int32 kDark = 0;
constexpr int32 kLit = 1;
constexpr int32 kMarked = 2;

const rgb_color kPanelGrey = {60, 60, 60, 0};
const rgb_color kWhite = {255, 255, 255, 0};

// The panel's own labels, in the order they are drawn: font size, pen (the left end of
// the baseline) and text.
struct Label {
  float size;
  BPoint pen;
  const char* text;
};
const Label kLabels[] = {
    {9, {1, 15}, "Start/Stop"}, {9, {62, 15}, "Clock"},  {9, {13, 65}, "Step"},
    {8, {40, 75}, "Step"},      {8, {61, 65}, "Single"}, {8, {92, 75}, "Repeat"},
    {8, {90, 115}, "Duty"},     {8, {7, 115}, "Ctrl A"}, {8, {47, 115}, "Ctrl B"},
    {10, {127, 52}, "A"},       {10, {127, 87}, "B"},    {10, {127, 122}, "C"},
};

BPopUpMenu* NewPopUp(const char* title) {
  // Radio mode and label-from-marked are both on: marking one item unmarks the rest, and the field
  // shows the marked item's label.
  return new BPopUpMenu(title, true, true, B_ITEMS_IN_COLUMN);
}

BBox* NewBox(BRect frame, const char* name, const char* label) {
  BBox* box = new BBox(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP,
                       B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP, B_FANCY_BORDER);
  box->SetLabel(label);
  box->SetHighColor(kWhite);
  box->SetLowColor(kWhite);
  box->SetViewColor(kWhite);
  return box;
}

// A field's text colour and divider are set before it goes into its box.
void AddField(BBox* box, BMenuField* field, float divider) {
  field->SetHighColor(kWhite);
  field->SetDivider(divider);
  box->AddChild(field);
}

// The role menu of one control knob: velocity, pitch bend (marked) or none.
BPopUpMenu* NewControlRoleMenu(int16 row) {
  BPopUpMenu* menu = NewPopUp("ctrl");
  for (int16 role = kFirstRole; role <= kLastRole; role++) {
    BMessage* message = new BMessage(MSG_CONTROL_ROLE);
    message->AddInt16(FIELD_ROW, row);
    message->AddInt16(FIELD_DATA, role);
    BMenuItem* item = new BMenuItem(ControlRoleLabel(role), message, 0, 0);
    if (role == kRolePitchBend) item->SetMarked(true);
    menu->AddItem(item);
  }
  return menu;
}

BPopUpMenu* NewReverbMenu() {
  BPopUpMenu* menu = NewPopUp("reverb");
  for (int16 mode = kReverbNone; mode <= kReverbDungeon; mode++) {
    BMessage* message = new BMessage(MSG_REVERB);
    message->AddInt16(FIELD_REVERB, mode);
    BMenuItem* item = new BMenuItem(ReverbLabel(mode), message, 0, 0);
    if (mode == kStartingReverb) item->SetMarked(true);
    menu->AddItem(item);
  }
  return menu;
}

// How the clock keeps time with other programs; "off" (marked) keeps its own.
BPopUpMenu* NewSyncMenu() {
  BPopUpMenu* menu = NewPopUp("sync");
  for (int32 sync = SYNC_OFF; sync <= SYNC_LEAD; sync++) {
    BMessage* message = new BMessage(MSG_SYNC);
    message->AddInt32(FIELD_DATA, sync);
    BMenuItem* item = new BMenuItem(SyncLabel(sync), message, 0, 0);
    if (sync == SYNC_OFF) item->SetMarked(true);
    menu->AddItem(item);
  }
  return menu;
}

}  // namespace

OrloView::OrloView(BRect frame, TInstrument* instrument)
    : BView(frame, "sampleview", B_FOLLOW_ALL_SIDES, B_WILL_DRAW), fToInstrument(instrument) {
  SetFont(be_plain_font, B_FONT_ALL);
  SetFontSize(8);
  SetViewColor(kPanelGrey);
  SetLowColor(kPanelGrey);
  SetHighColor(kWhite);
}

void OrloView::Command(const BMessage& command) {
  BMessage message(command);
  TInstrumentState probe;
  if (probe.Apply(command)) {
    // A command of the state: numbered, and kept until a whole state shows it.
    TInstrument::Sign(&message, this, ++fCommands);
    const uint64 control = (uint64(command.what) << 32) |
                           (uint64(uint16(command.FindInt16(FIELD_ROW))) << 16) |
                           uint64(uint16(command.FindInt16(FIELD_STEP)));
    fSent[control] = Sent{fCommands, command};
    // The control shows what it sends, even when the instrument's whole state came between
    // the musician's hand and this command.
    Show(command);
  } else {
    TInstrument::Sign(&message, this);
  }
  fToInstrument.SendMessage(&message);
}

TVolumenob* OrloView::StepKnob(int row, int step) const {
  return IsRow(row) && IsStep(step) ? fStepKnobs[row - kRowA][step] : nullptr;
}

TVolumenob* OrloView::ControlKnob(int row) const {
  return HasControl(row) ? fControlKnobs[row - kRowA] : nullptr;
}

// The controls start showing the instrument as it starts; the instrument's state replaces
// that as soon as it answers the subscription.
void OrloView::AttachedToWindow() {
  const TPatternState start;

  // The readout is made first, so the knobs can be told of it, and added last, so it is
  // drawn over the panel.
  fReadout = new TReadoutView();

  // Upper left: the two buttons, the tempo knob, the play-mode selector and the clock lamp.
  fStartButton = new TButton(BRect(10, 20, 35, 45), "startbutton", "", new BMessage(MSG_START));
  AddChild(fStartButton);
  AddChild(new TButton(BRect(10, 70, 35, 95), "shotbutton", "", new BMessage(MSG_SHOT),
                       new BMessage(MSG_BUTTON_UP)));

  // Every knob sends to the panel, which hands its commands on.
  fTempoKnob = new TVolumenob(BRect(60, 20, 90, 50), "volume", "", new BMessage(MSG_TEMPO), this);
  fTempoKnob->SetReadoutTarget(fReadout, ReadoutKind::kTempo);
  fTempoKnob->SetFineDrag(new BMessage(MSG_TEMPO_FINE));
  AddChild(fTempoKnob);
  fTempoKnob->ShowValue(start.tempo);

  fModeKnob = new TSelectnob(BRect(60, 70, 90, 100), "togul", "", new BMessage(MSG_SELECT), this);
  fModeKnob->SetReadoutTarget(fReadout, ReadoutKind::kPlayMode);
  AddChild(fModeKnob);
  fModeKnob->ShowValue(start.playMode);

  fClockLamp = new TLamp(BRect(90, 25, 115, 50), "tempo", "");
  AddChild(fClockLamp);

  for (int32 step = 0; step < kSteps; step++) BuildStepColumn(step);

  // The control knobs and the duty knob, below the selector.
  static const char* const kControlNames[] = {"porA", "porB"};
  for (int16 row = kRowA; row <= kRowB; row++) {
    BMessage* control = new BMessage(ControlCommand(row, 0));
    control->RemoveName(FIELD_DATA);
    TVolumenob*& knob = fControlKnobs[row - kRowA];
    knob = new TVolumenob(BRect(10 + 40 * (row - kRowA), 120, 30 + 40 * (row - kRowA), 140),
                          kControlNames[row - kRowA], "", control, this);
    knob->SetReadoutTarget(fReadout, ReadoutKind::kNumber);
    AddChild(knob);
    knob->ShowValue(start.ControlValue(row));
  }

  fDutyKnob = new TVolumenob(BRect(90, 120, 110, 140), "duty", "", new BMessage(MSG_DUTY), this);
  fDutyKnob->SetReadoutTarget(fReadout, ReadoutKind::kDuty);
  AddChild(fDutyKnob);
  fDutyKnob->ShowValue(start.duty);

  BuildBoxes();

  fMarkStep = start.lastStep;
  fStepLamps[fMarkStep]->SetValue(kMarked);

  BuildReadout();

  // The panel has the keys until a button is clicked (which passes on the keys it does
  // not take).
  MakeFocus(true);

  // From here on the instrument tells the panel what it holds and what changes.
  const BMessage subscribe = TInstrument::SubscribeMessage(this);
  fToInstrument.SendMessage(&subscribe);
}

void OrloView::DetachedFromWindow() {
  const BMessage unsubscribe = TInstrument::UnsubscribeMessage(this);
  fToInstrument.SendMessage(&unsubscribe);
}

// The readout keeps clear of the labels and of every control.
void OrloView::BuildReadout() {
  std::vector<BRect> controls;
  for (int32 i = 0; i < CountChildren(); i++) controls.push_back(ChildAt(i)->Frame());
  fReadout->SetKeepClear(LabelFrames(), controls);
  fReadout->SetTempoKnob(fTempoKnob);
  fReadout->SetRowCMenu(fRowCField->Menu());
  AddChild(fReadout);
}

std::vector<BRect> OrloView::LabelFrames() const {
  std::vector<BRect> frames;
  // A copy of the view's font, so measuring at other sizes leaves the view's own size alone.
  BFont font;
  GetFont(&font);
  for (const Label& label : kLabels) {
    font.SetSize(label.size);
    float ascent, descent;
    font.GetHeight(&ascent, &descent);
    // Rounded outwards to whole pixels and widened by one. For a pen at (1, 15) and an ascent of
    // 8.5, left is 1 - 1 = 0 and top is floor(6.5) - 1 = 5.
    frames.push_back(BRect(std::floor(label.pen.x) - 1, std::floor(label.pen.y - ascent) - 1,
                           std::ceil(label.pen.x + font.StringWidth(label.text)) + 1,
                           std::ceil(label.pen.y + descent) + 1));
  }
  return frames;
}

// False until the panel is attached, as the button does not exist before then.
bool OrloView::ShowsRun() const { return fStartButton != nullptr && fStartButton->IsLit(); }

// One step column: its lamp, then the knobs of rows A, B and C below it.
void OrloView::BuildStepColumn(int32 step) {
  const float dx = kColumnStep * step;

  // A click on the lamp comes to the panel, which marks it and tells the instrument.
  BMessage* lampMessage = new BMessage(MSG_LAMP);
  lampMessage->AddInt16(FIELD_STEP, int16(step));
  BRect lampFrame(139, 5, 159, 25);
  lampFrame.OffsetBy(dx, 0);
  fStepLamps[step] = new TLamp(lampFrame, "lamp", "", lampMessage, this);
  AddChild(fStepLamps[step]);

  static const char* const kNames[] = {"vola", "volb", "volc"};
  const TPatternState start;
  for (int16 row = kRowA; row <= kRowC; row++) {
    BMessage* message = new BMessage(StepCommand(row, int16(step), 0));
    message->RemoveName(FIELD_DATA);
    BRect frame(140, 40 + 35 * (row - kRowA), 160, 60 + 35 * (row - kRowA));
    frame.OffsetBy(dx, 0);
    TVolumenob* knob = new TVolumenob(frame, kNames[row - kRowA], "", message, this);
    knob->SetReadoutTarget(fReadout, row == kRowC ? ReadoutKind::kRowC : ReadoutKind::kNote);
    fStepKnobs[row - kRowA][step] = knob;
  }
  for (int16 row = kRowA; row <= kRowC; row++) {
    AddChild(fStepKnobs[row - kRowA][step]);
    fStepKnobs[row - kRowA][step]->ShowValue(start.Step(row, step));
  }
}

// The bottom strip: four boxes of menu fields.
void OrloView::BuildBoxes() {
  BBox* outputBox = NewBox(BRect(5, 160, 200, 245), "Output", "Output");
  AddChild(outputBox);
  for (short row = kRowA; row <= kRowC; row++) {
    BRect frame(5, 15, 190, 180);
    frame.OffsetBy(0, kFieldStep * (row - kRowA));
    BMenuField* field =
        new TOutputMenuField(frame, RowName(row), RowName(row), NewPopUp("BSynth"), row);
    if (row == kRowC) fRowCField = field;
    AddField(outputBox, field, 15);
  }

  BBox* midiBox = NewBox(BRect(205, 160, 365, 245), "midi connection", "Midi Connection");
  AddChild(midiBox);
  AddField(midiBox,
           new TMidioutMenuField(BRect(5, 15, 155, 180), "midiout", "midiout",
                                 NewPopUp("midiout"), MSG_MIDI_OUT),
           40);
  AddField(midiBox,
           new BMenuField(BRect(5, 37, 155, 202), "Sync", "Sync", NewSyncMenu(),
                          B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE),
           40);
  // Below the box's menu lines.
  fFileLabel = new TFileLabel(BRect(8, 64, 155, 80), "file");
  midiBox->AddChild(fFileLabel);

  BBox* controlsBox = NewBox(BRect(370, 160, 490, 245), "Controls", "Controls");
  AddChild(controlsBox);
  AddField(controlsBox,
           new BMenuField(BRect(5, 15, 115, 180), ControlName(kRowA), ControlName(kRowA),
                          NewControlRoleMenu(kRowA),
                          B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE),
           40);
  AddField(controlsBox,
           new BMenuField(BRect(5, 37, 115, 202), ControlName(kRowB), ControlName(kRowB),
                          NewControlRoleMenu(kRowB),
                          B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE),
           40);
  AddField(controlsBox,
           new BMenuField(BRect(5, 59, 115, 224), "Reverb", "Reverb", NewReverbMenu(),
                          B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE),
           40);

  BBox* triggerBox = NewBox(BRect(495, 160, 625, 245), "Trigger Out", "Trigger Out");
  AddChild(triggerBox);
  for (int i = 0; i < kLinkTriggers; i++) {
    const LinkTrigger& link = kLinkTriggerMenus[i];
    BRect frame(5, 15, 125, 180);
    frame.OffsetBy(0, kFieldStep * i);
    fLinkFields[i] = new TMenuField(frame, link.name, link.label, NewPopUp(link.name), link.what);
    AddField(triggerBox, fLinkFields[i], 55);
  }
}

// A step lamp that is not playing shows the mark if it is the last step, else dark.
void OrloView::ShowUnlit(int32 step) {
  fStepLamps[step]->SetValue(step == fMarkStep ? kMarked : kDark);
}

void OrloView::MarkLastStep(int32 step) {
  fStepLamps[fMarkStep]->SetValue(kDark);
  fMarkStep = step;
  fStepLamps[step]->SetValue(kMarked);
}

BMenuField* OrloView::Field(const char* name) const {
  return dynamic_cast<BMenuField*>(FindView(name));
}

void OrloView::MessageReceived(BMessage* message) {
  switch (message->what) {
    // The instrument's notices.
    case MSG_INSTRUMENT_STATE: {
      TInstrumentState state;
      if (!state.ReadFrom(*message)) break;
      ShowState(state);
      // The panel's commands the state was taken before still come: their controls go on
      // showing them. The others are in the state.
      const int64 applied = message->FindInt64(FIELD_APPLIED);
      for (auto it = fSent.begin(); it != fSent.end();) {
        if (it->second.number <= applied) {
          it = fSent.erase(it);
        } else {
          Show(it->second.command);
          ++it;
        }
      }
      break;
    }
    case MSG_CHANGED: {
      BMessage command(*message);
      command.what = uint32(message->FindInt32(FIELD_CHANGE));
      Show(command);
      break;
    }

    // The clock's and the output's displays.
    case MSG_PULSE:
      fClockLamp->SetValue(kLit);
      break;
    case MSG_HALF:
      fClockLamp->SetValue(kDark);
      break;
    case MSG_LAMP_ON: {
      int32 step;
      if (!ReadLampOn(*message, &step) || !IsStep(step)) break;
      ShowUnlit(fLitStep);
      fLitStep = step;
      fStepLamps[step]->SetValue(kLit);
      break;
    }
    case MSG_LAMP_OFF:
      ShowUnlit(fLitStep);
      break;
    case MSG_RUN_STATE:
      fStartButton->SetLit(message->FindInt32(FIELD_DATA) != 0);
      break;
    case MSG_LINK_OFF: {
      // The clock dropped a link to a copy that stopped answering.
      uint32 menu = uint32(message->FindInt32(FIELD_DATA));
      for (TMenuField* field : fLinkFields)
        if (field != nullptr && field->Command() == menu) field->ShowOff();
      break;
    }
    case MSG_TRANSPORT_TEMPO: {
      // The tempo of a followed transport: shown at once, and whenever the knob is turned.
      const double bpm = double(message->FindInt64(FIELD_DATA)) / 1e6;
      fReadout->SetTransportTempo(bpm);
      if (bpm > 0) fReadout->ShowValue(fTempoKnob, ReadoutKind::kTempo, fTempoKnob->Value());
      break;
    }

    // A click on a step lamp: the last step.
    case MSG_LAMP: {
      int32 step = message->FindInt16(FIELD_STEP);
      if (!IsStep(step)) break;
      MarkLastStep(step);
      Command(LastStepCommand(int16(step)));
      break;
    }
    // The knobs' commands, and the end of a knob's turn.
    case MSG_VOLUME:
    case MSG_CONTROL_A:
    case MSG_CONTROL_B:
    case MSG_TEMPO:
    case MSG_DUTY:
    case MSG_SELECT:
    case MSG_MOUSE_UP:
      if (message->what == MSG_MOUSE_UP && fFineDrag) {
        fFineDrag = false;
        ShowTempo(false);
      }
      Command(*message);
      break;
    case MSG_TEMPO_FINE:
      FineTempo(message->FindInt32(FIELD_DATA));
      break;
    default:
      BView::MessageReceived(message);
      break;
  }
}

namespace {

// The `field` of a menu item's message, int16 or int32, if it has one.
bool ItemValue(const BMenuItem* item, const char* field, int32* value) {
  if (item == nullptr || item->Message() == nullptr) return false;
  int16 narrow;
  if (item->Message()->FindInt16(field, &narrow) == B_OK) {
    *value = narrow;
    return true;
  }
  return item->Message()->FindInt32(field, value) == B_OK;
}

// Marks the item whose message has `value` in `field`, as a choice of it does, without
// sending anything.
void MarkItem(BMenuField* menuField, const char* field, int32 value) {
  if (menuField == nullptr) return;
  BMenu* menu = menuField->Menu();
  for (int32 i = 0; i < menu->CountItems(); i++) {
    BMenuItem* item = menu->ItemAt(i);
    int32 code;
    if (!ItemValue(item, field, &code) || code != value) continue;
    if (!item->IsMarked()) item->SetMarked(true);
    return;
  }
}

}  // namespace

void OrloView::ShowKnob(TVolumenob* knob, int32 value) {
  if (knob != nullptr && knob->Value() != value) knob->ShowValue(value);
}

void OrloView::Show(const BMessage& command) {
  const int16 row = command.FindInt16(FIELD_ROW);
  const int32 value = command.FindInt32(FIELD_DATA);
  switch (command.what) {
    case MSG_VOLUME:
      ShowKnob(StepKnob(row, command.FindInt16(FIELD_STEP)), value);
      break;
    case MSG_CONTROL_A:
    case MSG_CONTROL_B:
      ShowKnob(ControlKnob(command.what == MSG_CONTROL_A ? kRowA : kRowB), value);
      break;
    case MSG_TEMPO:
      ShowKnob(fTempoKnob, value);
      // The knob's value puts an exact tempo aside.
      SetExact(0);
      break;
    case MSG_EXACT_TEMPO:
      SetExact(command.FindInt64(FIELD_DATA));
      break;
    case MSG_DUTY:
      ShowKnob(fDutyKnob, value);
      break;
    case MSG_SELECT:
      ShowKnob(fModeKnob, value);
      break;
    case MSG_LAMP: {
      const int32 step = command.FindInt16(FIELD_STEP);
      if (IsStep(step) && step != fMarkStep) MarkLastStep(step);
      break;
    }
    case MSG_INSTRUMENT:
      if (IsRow(row)) MarkItem(Field(RowName(row)), FIELD_INST, command.FindInt16(FIELD_INST));
      break;
    case MSG_CONTROL_ROLE:
      if (HasControl(row)) MarkItem(Field(ControlName(row)), FIELD_DATA, command.FindInt16(FIELD_DATA));
      break;
    case MSG_REVERB:
      MarkItem(Field("Reverb"), FIELD_REVERB, command.FindInt16(FIELD_REVERB));
      break;
    case MSG_SYNC:
      MarkItem(Field("Sync"), FIELD_DATA, value);
      break;
    case MSG_MIDI_OUT:
      if (auto* field = dynamic_cast<TMidioutMenuField*>(FindView("midiout")))
        field->ShowConnection(command.FindString(FIELD_NAME));
      break;
    case MSG_START_TRIGGER:
    case MSG_END_TRIGGER:
    case MSG_CLOCK_TARGET:
      for (TMenuField* field : fLinkFields)
        if (field != nullptr && field->Command() == command.what)
          field->ShowCopy(command.FindInt32(FIELD_TEAM));
      break;
    default:
      break;
  }
}

void OrloView::SetExact(int64 microBpm) {
  fExact = microBpm;
  fReadout->SetExactTempo(double(microBpm) / 1e6);
}

int64 OrloView::TempoPlayed() const {
  if (fExact != 0) return fExact;
  // A step of whole ticks: 15,000 divided by its milliseconds.
  const double bpm = 15000.0 / double(StepLength::StepMilliseconds(fTempoKnob->Value()));
  return std::clamp(int64(std::lround(bpm * 10)) * 100'000, kLowestExactTempo,
                    kHighestExactTempo);
}

void OrloView::ShowTempo(bool held) {
  fReadout->ShowText(fTempoKnob, ReadoutKind::kTempo,
                     fReadout->TextFor(ReadoutKind::kTempo, fTempoKnob->Value()), held);
}

void OrloView::FineTempo(int32 pixels) {
  if (!fFineDrag) {
    fFineDrag = true;
    fFineFrom = TempoPlayed();
  }
  const int64 exact =
      std::clamp(fFineFrom + int64(pixels) * 100'000, kLowestExactTempo, kHighestExactTempo);
  // A Shift-click that does not move sets nothing.
  if (exact != fExact && (pixels != 0 || fExact != 0)) Command(ExactTempoCommand(exact));
  ShowTempo(true);
}

void OrloView::KeyDown(const char* bytes, int32 numBytes) {
  if (numBytes != 1) return;
  const char key = bytes[0];
  if (key == 't' || key == 'T') {
    const int64 exact = fTaps.Tap(system_time());
    if (exact != 0) Command(ExactTempoCommand(exact));
    ShowTempo(false);
  } else if ((key >= '0' && key <= '9') || key == '.') {
    if (fTyped.size() < 6) fTyped += key;
    fReadout->ShowText(fTempoKnob, ReadoutKind::kTempo, fTyped + "_ BPM", true);
  } else if ((key == '\b' || key == 0x7f) && !fTyped.empty()) {
    fTyped.pop_back();
    fReadout->ShowText(fTempoKnob, ReadoutKind::kTempo, fTyped + "_ BPM", true);
  } else if (key == B_ENTER || key == '\r') {
    if (fTyped.empty()) return;
    char* end = nullptr;
    const double bpm = std::strtod(fTyped.c_str(), &end);
    fTyped.clear();
    const int64 exact = int64(std::lround(bpm * 10)) * 100'000;
    if (end == nullptr || *end != '\0' || exact < kLowestExactTempo || exact > kHighestExactTempo) {
      fReadout->ShowText(fTempoKnob, ReadoutKind::kTempo, "20.0 - 300.0 BPM", false);
      return;
    }
    Command(ExactTempoCommand(exact));
    ShowTempo(false);
  } else if (key == 0x1b && !fTyped.empty()) {
    fTyped.clear();
    ShowTempo(false);
  }
}

void OrloView::ShowState(const TInstrumentState& state) {
  for (const BMessage& command : TInstrumentState::Commands(state.pattern)) Show(command);
  for (int i = 0; i < kLinkTriggers; i++)
    Show(LinkCommand(kLinkTriggerMenus[i].what, state.links[i]));
  fStartButton->SetLit(state.running);
}

// The panel's own labels. Each draw sets every font size it uses, so every draw looks the
// same whatever size the previous one left.
void OrloView::Draw(BRect updateRect) {
  for (const Label& label : kLabels) {
    SetFontSize(label.size);
    MovePenTo(label.pen);
    DrawString(label.text);
  }
  SetFontSize(9);
}
