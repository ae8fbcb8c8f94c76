#include "panel/OrloView.h"

#include <algorithm>
#include <cmath>

#include "codes/ClockMessages.h"
#include "codes/MessageCodes.h"
#include "clock/TTimer.h"
#include "codes/ControlRole.h"
#include "codes/LinkTrigger.h"
#include "codes/PlayMode.h"
#include "codes/Reverb.h"
#include "controls/TButton.h"
#include "controls/TLamp.h"
#include "controls/TSelectnob.h"
#include "controls/TVolumenob.h"
#include "panel/TMidioutMenuField.h"
#include "output/TOutput.h"
#include "panel/TOutputMenuField.h"
#include "panel/TFileLabel.h"
#include "panel/TMenuField.h"
#include "panel/TReadoutView.h"
#include "platform/interface/Box.h"
#include "platform/interface/Font.h"
#include "platform/interface/MenuField.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/PopUpMenu.h"
#include "platform/midi/MidiLocalProducer.h"

namespace {

constexpr int32 kInitialTempo = 32;
constexpr int32 kInitialDuty = 64;
constexpr int32 kInitialMode = kPlayRepeat;
constexpr int32 kInitialControl = 64;
constexpr int32 kLastStep = OrloView::kSteps - 1;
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

OrloView::OrloView(BRect frame, const char* title, const char* endpoint)
    : BView(frame, "sampleview", B_FOLLOW_ALL_SIDES, B_WILL_DRAW) {
  SetFont(be_plain_font, B_FONT_ALL);
  SetFontSize(8);
  SetViewColor(kPanelGrey);
  SetLowColor(kPanelGrey);
  SetHighColor(kWhite);
  litstep = 0;
  output = new TOutput(this, endpoint != nullptr ? endpoint : title);
}

TTimer* OrloView::NewTimer(int32 tempo, int32 duty) {
  return new TTimer(this, output, tempo, duty);
}

void OrloView::AttachedToWindow() {
  timer = NewTimer(kInitialTempo, kInitialDuty);
  output->SetTarget(timer);
  if (output->Producer() != nullptr) timer->SetTransport(output->Producer()->Transport());
  output->SetPanel(this);

  // The readout is made first, so the knobs can be told of it, and added last, so it is
  // drawn over the panel.
  fReadout = new TReadoutView();

  // Upper left: the two buttons, the tempo knob, the play-mode selector and the clock lamp.
  fStartButton = new TButton(BRect(10, 20, 35, 45), "startbutton", "", new BMessage(MSG_START));
  AddChild(fStartButton);
  AddChild(new TButton(BRect(10, 70, 35, 95), "shotbutton", "", new BMessage(MSG_SHOT),
                       new BMessage(MSG_BUTTON_UP)));

  tempoknob = new TVolumenob(BRect(60, 20, 90, 50), "volume", "", new BMessage(MSG_TEMPO), timer);
  tempoknob->SetReadoutTarget(fReadout, ReadoutKind::kTempo);
  AddChild(tempoknob);
  tempoknob->SetValue(kInitialTempo);

  modeknob = new TSelectnob(BRect(60, 70, 90, 100), "togul", "", new BMessage(MSG_SELECT), timer);
  modeknob->SetReadoutTarget(fReadout, ReadoutKind::kPlayMode);
  AddChild(modeknob);
  modeknob->SetValue(kInitialMode);

  clocklamp = new TLamp(BRect(90, 25, 115, 50), "tempo", "");
  AddChild(clocklamp);

  for (int32 step = 0; step < kSteps; step++) BuildStepColumn(step);

  // The control knobs and the duty knob, below the selector.
  BMessage* controlA = new BMessage(MSG_CONTROL_A);
  controlA->AddInt16(FIELD_ROW, 1);
  ctrlknobA = new TVolumenob(BRect(10, 120, 30, 140), "porA", "", controlA, output);
  ctrlknobA->SetReadoutTarget(fReadout, ReadoutKind::kNumber);
  AddChild(ctrlknobA);
  ctrlknobA->SetValue(kInitialControl);

  BMessage* controlB = new BMessage(MSG_CONTROL_B);
  controlB->AddInt16(FIELD_ROW, 2);
  ctrlknobB = new TVolumenob(BRect(50, 120, 70, 140), "porB", "", controlB, output);
  ctrlknobB->SetReadoutTarget(fReadout, ReadoutKind::kNumber);
  AddChild(ctrlknobB);
  ctrlknobB->SetValue(kInitialControl);

  dutyknob = new TVolumenob(BRect(90, 120, 110, 140), "duty", "", new BMessage(MSG_DUTY), timer);
  dutyknob->SetReadoutTarget(fReadout, ReadoutKind::kDuty);
  AddChild(dutyknob);
  dutyknob->SetValue(kInitialDuty);

  BuildBoxes();

  // The clock's first tick; from here on it ticks by itself.
  BMessage* tick = new BMessage(MSG_TICK);
  timer->PostMessage(tick);
  delete tick;

  markstep = kLastStep;
  steplamp[kLastStep]->SetValue(kMarked);

  BuildReadout();
}

// The readout keeps clear of the labels and of every control.
void OrloView::BuildReadout() {
  std::vector<BRect> controls;
  for (int32 i = 0; i < CountChildren(); i++) controls.push_back(ChildAt(i)->Frame());
  fReadout->SetKeepClear(LabelFrames(), controls);
  fReadout->SetTempoKnob(tempoknob);
  fReadout->SetRowCMenu(fRowCField->Menu());
  AddChild(fReadout);
}

std::vector<BRect> OrloView::LabelFrames() const {
  std::vector<BRect> frames;
  BFont font;
  GetFont(&font);
  for (const Label& label : kLabels) {
    font.SetSize(label.size);
    float ascent, descent;
    font.GetHeight(&ascent, &descent);
    frames.push_back(BRect(std::floor(label.pen.x) - 1, std::floor(label.pen.y - ascent) - 1,
                           std::ceil(label.pen.x + font.StringWidth(label.text)) + 1,
                           std::ceil(label.pen.y + descent) + 1));
  }
  return frames;
}

bool OrloView::ShowsRun() const { return fStartButton != nullptr && fStartButton->IsLit(); }

// One step column: its lamp, then the knobs of rows A, B and C below it.
void OrloView::BuildStepColumn(int32 step) {
  const float dx = kColumnStep * step;

  BMessage* lampMessage = new BMessage(MSG_LAMP);
  lampMessage->AddInt16(FIELD_STEP, int16(step));
  BRect lampFrame(139, 5, 159, 25);
  lampFrame.OffsetBy(dx, 0);
  steplamp[step] = new TLamp(lampFrame, "lamp", "", lampMessage, this);
  AddChild(steplamp[step]);

  TVolumenob** rows[] = {knobA, knobB, knobC};
  static const char* const kNames[] = {"vola", "volb", "volc"};
  for (int16 row = 1; row <= 3; row++) {
    BMessage* message = new BMessage(MSG_VOLUME);
    message->AddInt16(FIELD_ROW, row);
    message->AddInt16(FIELD_STEP, int16(step));
    BRect frame(140, 40 + 35 * (row - 1), 160, 60 + 35 * (row - 1));
    frame.OffsetBy(dx, 0);
    rows[row - 1][step] = new TVolumenob(frame, kNames[row - 1], "", message, output);
    rows[row - 1][step]->SetReadoutTarget(
        fReadout, row == 3 ? ReadoutKind::kRowC : ReadoutKind::kNote);
  }
  for (int16 row = 1; row <= 3; row++) AddChild(rows[row - 1][step]);
}

// The bottom strip: four boxes of menu fields.
void OrloView::BuildBoxes() {
  BBox* outputBox = NewBox(BRect(5, 160, 200, 245), "Output", "Output");
  AddChild(outputBox);
  static const char* const kRowNames[] = {"A", "B", "C"};
  for (short row = 1; row <= 3; row++) {
    BRect frame(5, 15, 190, 180);
    frame.OffsetBy(0, kFieldStep * (row - 1));
    BMenuField* field = new TOutputMenuField(frame, kRowNames[row - 1], kRowNames[row - 1],
                                             NewPopUp("BSynth"), row);
    if (row == 3) fRowCField = field;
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
  filelabel = new TFileLabel(BRect(8, 64, 155, 80), "file");
  midiBox->AddChild(filelabel);

  BBox* controlsBox = NewBox(BRect(370, 160, 490, 245), "Controls", "Controls");
  AddChild(controlsBox);
  AddField(controlsBox,
           new BMenuField(BRect(5, 15, 115, 180), "Ctrl A", "Ctrl A", NewControlRoleMenu(1),
                          B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE),
           40);
  AddField(controlsBox,
           new BMenuField(BRect(5, 37, 115, 202), "Ctrl B", "Ctrl B", NewControlRoleMenu(2),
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
  steplamp[step]->SetValue(step == markstep ? kMarked : kDark);
}

void OrloView::MessageReceived(BMessage* message) {
  switch (message->what) {
    case MSG_PULSE:
      clocklamp->SetValue(kLit);
      break;
    case MSG_HALF:
      clocklamp->SetValue(kDark);
      break;
    case MSG_LAMP_ON: {
      int32 step;
      if (!ReadLampOn(*message, &step) || !IsStep(step)) break;
      ShowUnlit(litstep);
      litstep = step;
      steplamp[step]->SetValue(kLit);
      break;
    }
    case MSG_LAMP_OFF:
      ShowUnlit(litstep);
      break;
    case MSG_LAMP: {
      int32 step = message->FindInt16(FIELD_STEP);
      if (!IsStep(step)) break;
      steplamp[markstep]->SetValue(kDark);
      markstep = step;
      steplamp[step]->SetValue(kMarked);
      timer->PostMessage(message);
      break;
    }
    case MSG_SET_VALUE:
      tempoknob->SetValue(tempoknob->Value());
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
      if (bpm > 0) fReadout->ShowValue(tempoknob, ReadoutKind::kTempo, tempoknob->Value());
      break;
    }
    default:
      BView::MessageReceived(message);
      break;
  }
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
