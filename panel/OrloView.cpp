#include "panel/OrloView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "app/MessageCodes.h"
#include "clock/TTimer.h"
#include "controls/TButton.h"
#include "controls/TLamp.h"
#include "controls/TSelectnob.h"
#include "controls/TVolumenob.h"
#include "controls/Tparrot.h"
#include "output/TMidioutMenuField.h"
#include "output/TOutput.h"
#include "output/TOutputMenuField.h"
#include "panel/TMenuField.h"
#include "panel/TReadoutText.h"
#include "platform/interface/Box.h"
#include "platform/interface/Font.h"
#include "platform/interface/MenuField.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/PopUpMenu.h"

namespace {

constexpr int32 kInitialTempo = 32;
constexpr int32 kInitialDuty = 64;
constexpr int32 kInitialMode = 2;  // Repeat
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

// The value readout: amber figures on a dark plate with a thin rim.
const rgb_color kReadoutPlate = {22, 22, 22, 0};
const rgb_color kReadoutRim = {110, 90, 40, 0};
const rgb_color kReadoutText = {255, 196, 64, 0};
constexpr float kReadoutFontSize = 8;
constexpr float kReadoutHeight = 11;  // pixel rows, top to bottom edge included
constexpr float kReadoutPadding = 3;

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
  static const char* const kLabels[] = {"Velosity", "Pitchbend", "None"};
  BPopUpMenu* menu = NewPopUp("ctrl");
  for (int16 role = 1; role <= 3; role++) {
    BMessage* message = new BMessage(MSG_CONTROL_ROLE);
    message->AddInt16(FIELD_ROW, row);
    message->AddInt16(FIELD_DATA, role);
    BMenuItem* item = new BMenuItem(kLabels[role - 1], message, 0, 0);
    if (role == 2) item->SetMarked(true);
    menu->AddItem(item);
  }
  return menu;
}

BPopUpMenu* NewReverbMenu() {
  static const char* const kLabels[] = {"None", "Closet", "Garage", "Ballroom", "Cavern", "Dungeon"};
  BPopUpMenu* menu = NewPopUp("reverb");
  for (int16 mode = 1; mode <= 6; mode++) {
    BMessage* message = new BMessage(MSG_REVERB);
    message->AddInt16(FIELD_REVERB, mode);
    BMenuItem* item = new BMenuItem(kLabels[mode - 1], message, 0, 0);
    if (mode == 4) item->SetMarked(true);
    menu->AddItem(item);
  }
  return menu;
}

}  // namespace

OrloView::OrloView(BRect frame, const char* title)
    : BView(frame, "sampleview", B_FOLLOW_ALL_SIDES, B_WILL_DRAW) {
  SetFont(be_plain_font, B_FONT_ALL);
  SetFontSize(8);
  SetViewColor(kPanelGrey);
  SetLowColor(kPanelGrey);
  SetHighColor(kWhite);
  litstep = 0;
  output = new TOutput(this, title);
}

TTimer* OrloView::NewTimer(int32 tempo, int32 duty) {
  return new TTimer(this, output, tempo, duty);
}

void OrloView::AttachedToWindow() {
  timer = NewTimer(kInitialTempo, kInitialDuty);
  output->SetTarget(timer);

  // Upper left: the two buttons, the tempo knob, the play-mode selector and the clock lamp.
  AddChild(new TButton(BRect(10, 20, 35, 45), "startbutton", "", new BMessage(MSG_START)));
  AddChild(new TButton(BRect(10, 70, 35, 95), "shotbutton", "", new BMessage(MSG_SHOT),
                       new BMessage(MSG_BUTTON_UP)));

  tempoknob = new TVolumenob(BRect(60, 20, 90, 50), "volume", "", new BMessage(MSG_TEMPO), timer);
  tempoknob->SetReadoutTarget(this);
  AddChild(tempoknob);
  tempoknob->SetValue(kInitialTempo);

  modeknob = new TSelectnob(BRect(60, 70, 90, 100), "togul", "", new BMessage(MSG_SELECT), timer);
  modeknob->SetReadoutTarget(this);
  AddChild(modeknob);
  modeknob->SetValue(kInitialMode);

  clocklamp = new TLamp(BRect(90, 25, 115, 50), "tempo", "");
  AddChild(clocklamp);

  for (int32 step = 0; step < kSteps; step++) BuildStepColumn(step);

  // The control knobs and the duty knob, below the selector.
  BMessage* controlA = new BMessage(MSG_CONTROL_A);
  controlA->AddInt16(FIELD_ROW, 1);
  ctrlknobA = new TVolumenob(BRect(10, 120, 30, 140), "porA", "", controlA, output);
  ctrlknobA->SetReadoutTarget(this);
  AddChild(ctrlknobA);
  ctrlknobA->SetValue(kInitialControl);

  BMessage* controlB = new BMessage(MSG_CONTROL_B);
  controlB->AddInt16(FIELD_ROW, 2);
  ctrlknobB = new TVolumenob(BRect(50, 120, 70, 140), "porB", "", controlB, output);
  ctrlknobB->SetReadoutTarget(this);
  AddChild(ctrlknobB);
  ctrlknobB->SetValue(kInitialControl);

  dutyknob = new TVolumenob(BRect(90, 120, 110, 140), "duty", "", new BMessage(MSG_DUTY), timer);
  dutyknob->SetReadoutTarget(this);
  AddChild(dutyknob);
  dutyknob->SetValue(kInitialDuty);

  BuildBoxes();

  // The clock's first tick; from here on it ticks by itself.
  BMessage* tick = new BMessage(MSG_TICK);
  timer->PostMessage(tick);
  delete tick;

  markstep = kLastStep;
  steplamp[kLastStep]->SetValue(kMarked);

  fReadoutEcho = new Tparrot(this);
}

void OrloView::DetachedFromWindow() {
  // The echo posts to this view's window; it ends before the view leaves it.
  if (fReadoutEcho != nullptr) {
    Tparrot* echo = fReadoutEcho;
    fReadoutEcho = nullptr;
    echo->Quit();
  }
}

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
    rows[row - 1][step]->SetReadoutTarget(this);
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
  struct Link {
    const char* name;
    const char* label;
    uint32 what;
  };
  static const Link kLinks[] = {{"Start Trigger", "Start Trig", MSG_START_TRIGGER},
                                {"End Trigger", "End Trig", MSG_END_TRIGGER},
                                {"Clock Out", "Clock Out", MSG_CLOCK_TARGET}};
  for (int i = 0; i < 3; i++) {
    BRect frame(5, 15, 125, 180);
    frame.OffsetBy(0, kFieldStep * i);
    AddField(triggerBox,
             new TMenuField(frame, kLinks[i].name, kLinks[i].label, NewPopUp(kLinks[i].name),
                            kLinks[i].what),
             55);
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
      int32 step = message->FindInt16(FIELD_STEP);
      if (!IsStep(step)) break;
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
    case MSG_READOUT:
      ShowReadout(message);
      break;
    case MSG_READOUT_CHECK:
      fReadoutCheckPending = false;
      CheckReadout();
      break;
    default:
      BView::MessageReceived(message);
      break;
  }
}

// The panel's own labels. Each draw sets every font size it uses, so every draw looks the
// same whatever size the previous one left.
void OrloView::Draw(BRect updateRect) {
  SetFontSize(9);
  MovePenTo(1, 15);
  DrawString("Start/Stop");
  MovePenTo(62, 15);
  DrawString("Clock");
  MovePenTo(13, 65);
  DrawString("Step");
  MovePenTo(40, 75);
  SetFontSize(8);
  DrawString("Step");
  MovePenTo(61, 65);
  DrawString("Single");
  MovePenTo(92, 75);
  DrawString("Repeat");
  MovePenTo(90, 115);
  DrawString("Duty");
  MovePenTo(7, 115);
  DrawString("Ctrl A");
  MovePenTo(47, 115);
  DrawString("Ctrl B");
  MovePenTo(127, 52);
  SetFontSize(10);
  DrawString("A");
  MovePenTo(127, 87);
  DrawString("B");
  MovePenTo(127, 122);
  DrawString("C");
  if (fReadoutFrame.IsValid()) DrawReadout();
  SetFontSize(9);
}

bool OrloView::RowCIsNumeric() const {
  if (fRowCField == nullptr || fRowCField->Menu() == nullptr) return false;
  BMenuItem* marked = fRowCField->Menu()->FindMarked();
  if (marked == nullptr || marked->Message() == nullptr) return false;
  int16 mode;
  if (marked->Message()->FindInt16(FIELD_INST, &mode) != B_OK) return false;
  // Velocity of A, of B, of both, and the clock's tempo offset.
  return mode == -1 || mode == -2 || mode == -3 || mode == -7;
}

// The readout's text and place for the knob the message names. Step knobs show theirs in
// the empty band below the knob; the tempo knob and the selector over their own captions
// ("Clock", "Single"); the control and duty knobs in the free strip below them.
void OrloView::ShowReadout(const BMessage* message) {
  const char* name = message->FindString(FIELD_NAME);
  const int32 value = message->FindInt32(FIELD_DATA);
  if (name == nullptr) return;
  std::string text;
  float center, top;
  if (std::strcmp(name, "vola") == 0 || std::strcmp(name, "volb") == 0 ||
      std::strcmp(name, "volc") == 0) {
    const int32 row = message->FindInt16(FIELD_ROW);
    const int32 step = message->FindInt16(FIELD_STEP);
    if (row < 1 || row > 3 || !IsStep(step)) return;
    text = row == 3 && RowCIsNumeric() ? TReadoutText::Plain(value) : TReadoutText::Note(value);
    center = 150 + kColumnStep * step;
    top = 62 + 35 * (row - 1);
  } else if (std::strcmp(name, "volume") == 0) {
    text = TReadoutText::Tempo(value);
    center = 75;
    top = 5;
  } else if (std::strcmp(name, "togul") == 0) {
    text = TReadoutText::Mode(value);
    center = 75;
    top = 57;
  } else if (std::strcmp(name, "duty") == 0) {
    text = TReadoutText::Duty(value, tempoknob ? tempoknob->Value() : 0);
    center = 100;
    top = 142;
  } else if (std::strcmp(name, "porA") == 0 || std::strcmp(name, "porB") == 0) {
    text = TReadoutText::Plain(value);
    center = name[3] == 'A' ? 20 : 60;
    top = 142;
  } else {
    return;
  }

  BFont font;
  GetFont(&font);
  font.SetSize(kReadoutFontSize);
  const float width = std::ceil(font.StringWidth(text.c_str()) + 2 * kReadoutPadding);
  const float limit = Bounds().right - 1;
  float left = std::floor(center - width / 2);
  left = std::clamp(left, 1.0f, std::max(1.0f, limit - width));
  BRect frame(left, top, left + width, top + kReadoutHeight - 1);

  if (fReadoutFrame.IsValid() && fReadoutFrame != frame) Invalidate(fReadoutFrame);
  fReadoutFrame = frame;
  std::strncpy(fReadoutText, text.c_str(), sizeof(fReadoutText) - 1);
  fReadoutText[sizeof(fReadoutText) - 1] = 0;
  DrawReadout();

  fReadoutHeld = message->FindInt32(FIELD_HELD) != 0;
  fReadoutUntil = system_time() + kReadoutHold;
  CheckReadout();
}

// Runs on each return of the echo: the readout goes once its time is up; until then the
// echo is kept going, one round at a time.
void OrloView::CheckReadout() {
  if (!fReadoutFrame.IsValid() || fReadoutHeld) return;
  if (system_time() >= fReadoutUntil) {
    HideReadout();
    return;
  }
  if (!fReadoutCheckPending && fReadoutEcho != nullptr) {
    fReadoutCheckPending = true;
    BMessage check(MSG_READOUT_CHECK);
    fReadoutEcho->PostMessage(&check);
  }
}

// What the readout covered is drawn again.
void OrloView::HideReadout() {
  if (!fReadoutFrame.IsValid()) return;
  Invalidate(fReadoutFrame);
  fReadoutFrame = BRect();
  fReadoutText[0] = 0;
}

void OrloView::DrawReadout() {
  const rgb_color high = HighColor();
  BFont font;
  GetFont(&font);
  SetFontSize(kReadoutFontSize);
  SetHighColor(kReadoutPlate);
  FillRect(fReadoutFrame);
  SetHighColor(kReadoutRim);
  StrokeRect(fReadoutFrame);
  SetHighColor(kReadoutText);
  DrawString(fReadoutText, BPoint(fReadoutFrame.left + kReadoutPadding, fReadoutFrame.top + 8));
  SetHighColor(high);
  SetFontSize(font.Size());
}
