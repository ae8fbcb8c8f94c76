#include "controls/TVolumenob.h"

#include <algorithm>
#include <cmath>

#include "codes/MessageCodes.h"
#include "controls/Tparrot.h"
#include "platform/interface/InterfaceDefs.h"
#include "platform/app/Looper.h"

namespace {

constexpr rgb_color kPanelGrey = {60, 60, 60, 0};
constexpr rgb_color kRimGrey = {128, 128, 128, 0};
constexpr rgb_color kShadowGrey = {100, 100, 100, 0};
constexpr rgb_color kFaceGrey = {150, 150, 150, 0};
constexpr rgb_color kPointerWhite = {255, 255, 255, 0};

}  // namespace

TVolumenob::TVolumenob(BRect frame, const char* name, const char* label, BMessage* message,
                       BHandler* target)
    : BControl(frame, name, label, message, B_FOLLOW_NONE, B_WILL_DRAW),
      fValueMessage(message),
      fCenter{0, 0},
      fBounds(0, 0, -1, -1),
      fPointerEnd{0, 0},
      fAngle(0),
      fRadius(0),
      fParrot(nullptr) {
  if (target != nullptr) SetTarget(target);
  StartTracking();
}

TVolumenob::TVolumenob(BRect frame, const char* name, const char* label)
    : TVolumenob(frame, name, label, nullptr, nullptr) {}

TVolumenob::~TVolumenob() {
  StopTracking();
  delete fFineMessage;
}

void TVolumenob::SetFineDrag(BMessage* message) {
  delete fFineMessage;
  fFineMessage = message;
}

void TVolumenob::StartTracking() {
  if (fParrot == nullptr) fParrot = new Tparrot(this);
}

// Ends the tracking looper and waits for its thread, so no echo is on its way to this
// knob afterwards (one already queued at the window is dropped with the knob).
void TVolumenob::StopTracking() {
  if (fParrot == nullptr) return;
  Tparrot* parrot = fParrot;
  fParrot = nullptr;
  parrot->Quit();
}

void TVolumenob::MessageReceived(BMessage* message) {
  if (message->what == MSG_POLL) HandleMouse();
}

void TVolumenob::AttachedToWindow() {
  SetViewColor(kPanelGrey);
  SetHighColor(kRimGrey);
  SetLowColor(kPointerWhite);

  fBounds = Bounds();
  // The frame is square: both coordinates of the centre use the horizontal half-width.
  float half = (fBounds.right - fBounds.left) * 0.5f;
  fCenter = BPoint{fBounds.left + half, fBounds.top + half};
  fRadius = half - 1;
  StartTracking();

  // Attached, a knob shows its counter-clockwise stop until it is told its value.
  ShowValue(-1);
}

void TVolumenob::DetachedFromWindow() {
  // The tracking looper reads this view's window; it must be gone before the view leaves it.
  StopTracking();
}

void TVolumenob::Draw(BRect) { Update(); }

void TVolumenob::MouseDown(BPoint) {
  fDragging = true;
  fPressPoll = true;
  HandleMouse();
}

void TVolumenob::MouseUp(BPoint) {
  // The end of a drag is found by the next poll.
}

// A notch moves the knob as far as a drag to the next value would, and ends like a drag.
// At a stop the value stays and nothing but "msup" is sent, as a drag sends no value
// that did not change. The wheel is ignored while the mouse holds the knob.
void TVolumenob::MouseWheelChanged(float deltaY) {
  if (fDragging) return;
  const int64 notches = -std::llround(deltaY);
  if (notches == 0) return;
  // The stops in this knob's own scale: -1..127 for a knob, 0..2 for the selector.
  const int64 low = GetValue(kCounterClockwiseStop);
  const int64 high = GetValue(kClockwiseStop);
  const int32 value = int32(std::clamp(int64(Value()) + notches, low, high));
  if (value != Value()) SetValue(value);
  PostReadout(false);
  BMessage up(MSG_MOUSE_UP);
  if (Target() != nullptr) Invoke(&up);
}

float TVolumenob::Gettheta(int32 value) {
  return float(int32(kCounterClockwiseStop) - 2 * (value + 1));
}

int32 TVolumenob::GetValue(float angle) {
  if (angle > kCounterClockwiseStop) angle = kCounterClockwiseStop;
  else if (angle < kClockwiseStop) angle = kClockwiseStop;
  return int32((kCounterClockwiseStop - angle) * 0.5 - 1);
}

void TVolumenob::SetValue(int32 value) {
  ShowValue(value);
  PostValue();
}

void TVolumenob::ShowValue(int32 value) {
  float angle = Gettheta(value);
  if (angle > kCounterClockwiseStop) angle = kCounterClockwiseStop;
  else if (angle < kClockwiseStop) angle = kClockwiseStop;
  fAngle = angle;

  double radians = double(fAngle) / 180.0 * kPi;
  fPointerEnd = BPoint{float(fCenter.x + fRadius * std::cos(radians)),
                       float(fCenter.y - fRadius * std::sin(radians))};
  Update();
  BControl::SetValue(value);
}

float TVolumenob::AngleFromOffset(float dx, float dy) {
  if (dx == 0) return dy > 0 ? 270.0f : 90.0f;
  if (dx > 0) return float(std::atan(-dy / dx) * 180.0 / kPi);
  return float(180.0 - std::atan(dy / dx) * 180.0 / kPi);
}

// On the knob's frame filled afresh with the panel's grey, so a pointer moved away leaves
// nothing of itself behind.
void TVolumenob::Update() {
  SetHighColor(ViewColor());
  FillRect(Bounds(), B_SOLID_HIGH);
  SetHighColor(kRimGrey);
  FillEllipse(fCenter, fRadius + 1, fRadius + 1, B_SOLID_HIGH);
  // The lower-right half of the rim is in shadow: from 225 degrees round to 45.
  SetHighColor(kShadowGrey);
  FillArc(fCenter, fRadius + 1, fRadius + 1, 225, 180, B_SOLID_HIGH);
  SetHighColor(kFaceGrey);
  FillEllipse(fCenter, fRadius - 3, fRadius - 3, B_SOLID_HIGH);
  SetPenSize(3);
  StrokeLine(fCenter, fPointerEnd, B_SOLID_LOW);
  SetPenSize(1);
}

void TVolumenob::HandleMouse() {
  BPoint where;
  uint32 buttons = 0;
  GetMouse(&where, &buttons, true);
  if (buttons != 0) {
    if (fPressPoll) {
      fFine = fFineMessage != nullptr && (Modifiers() & B_SHIFT_KEY) != 0;
      fFineFrom = where.y;
      fFineMoved = 0;
    }
    if (fFine) {
      // Up is more: the pixels gone up since the press, sent as they change.
      const int32 moved = int32(std::lround(fFineFrom - where.y));
      if ((moved != fFineMoved || fPressPoll) && Target() != nullptr) {
        BMessage fine(*fFineMessage);
        fine.AddInt32(FIELD_DATA, moved);
        Invoke(&fine);
      }
      fFineMoved = moved;
    } else {
      fAngle = AngleFromOffset(where.x - fCenter.x, where.y - fCenter.y);
      int32 value = GetValue(fAngle);
      bool changed = value != Value();
      if (changed) SetValue(value);
      if (changed || fPressPoll) PostReadout(true);
    }
    fPressPoll = false;
    BMessage poll(MSG_POLL);
    if (fParrot != nullptr)
      fParrot->PostMessage(&poll);
    else
      fDragging = false;  // no further poll will come
  } else {
    fPressPoll = false;
    if (fDragging) {
      fDragging = false;
      if (!fFine) PostReadout(false);
    }
    fFine = false;
    BMessage up(MSG_MOUSE_UP);
    if (Target() != nullptr) Invoke(&up);
  }
}

void TVolumenob::PostReadout(bool held) {
  if (fReadoutTarget == nullptr) return;
  BMessage readout(MSG_READOUT);
  readout.AddInt32(FIELD_KIND, int32(fReadoutKind));
  const BRect frame = Frame();
  for (float edge : {frame.left, frame.top, frame.right, frame.bottom})
    readout.AddInt32(FIELD_FRAME, int32(edge));
  readout.AddInt32(FIELD_DATA, Value());
  readout.AddInt32(FIELD_HELD, held ? 1 : 0);
  if (BLooper* looper = fReadoutTarget->Looper()) looper->PostMessage(&readout, fReadoutTarget);
}

void TVolumenob::PostValue() {
  if (fValueMessage == nullptr || Target() == nullptr) return;
  BMessage copy(*fValueMessage);
  copy.AddInt32(FIELD_DATA, Value());
  Invoke(&copy);
}
