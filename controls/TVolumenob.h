#pragma once
#include "controls/ReadoutKind.h"
#include "platform/interface/Control.h"
#include "platform/interface/Point.h"
#include "platform/interface/Rect.h"

class Tparrot;

// The panel's rotary knob. Its value runs from -1 (the counter-clockwise stop, lower left)
// to 127 (the clockwise stop, lower right); every value set is drawn at once and sent to
// the target as a copy of the knob's message with an int32 "data" field (ShowValue only
// draws it). A drag polls the
// mouse once per message: each poll sends "mada" to the knob's tracking looper, which
// echoes it back 20 ms later, so the window thread stays free. The release ends the drag
// with a bare "msup" to the target.
//
// A knob given a fine-drag message (SetFineDrag) sends it instead of values during a drag
// begun with Shift held: with int32 "data", how many pixels the mouse has gone up since
// the press (negative: down), each time that changes; the pointer stays where it is, and
// the release ends the drag with "msup" as ever.
//
// The wheel turns the knob one value a notch (away from the user is clockwise), clamped to
// its stops, and sends what a drag to that value would send, followed by "msup". A knob
// given a readout target also tells it, with "rdot", the value the user is turning it to
// (never the values the panel sets).
//
// Angles are degrees counter-clockwise from 3 o'clock with y pointing up, and are turned
// into radians with 3.14 as the circle constant, which places the pointers exactly where
// the panel's artwork expects them.
class TVolumenob : public BControl {
public:
  static constexpr float kPi = 3.14f;
  static constexpr float kCounterClockwiseStop = 218.0f;
  static constexpr float kClockwiseStop = -38.0f;

  TVolumenob(BRect frame, const char* name, const char* label, BMessage* message,
             BHandler* target);
  // A knob that follows the mouse but sends nothing.
  TVolumenob(BRect frame, const char* name, const char* label);
  ~TVolumenob() override;

  void MessageReceived(BMessage* message) override;
  void AttachedToWindow() override;
  void DetachedFromWindow() override;
  void Draw(BRect updateRect) override;
  void MouseDown(BPoint where) override;
  void MouseUp(BPoint where) override;
  void MouseWheelChanged(float deltaY) override;
  // Sets the value, draws it and sends it.
  void SetValue(int32 value) override;
  // Sets the value and draws it, sending nothing: a knob showing what another part of the
  // program set.
  void ShowValue(int32 value);

  // Where "rdot" goes (a handler in its looper; null: nowhere), and what kind of value
  // this knob holds.
  void SetReadoutTarget(BHandler* target, ReadoutKind kind) {
    fReadoutTarget = target;
    fReadoutKind = kind;
  }

  // The message a Shift-drag sends (owned; null: none, a Shift-drag turns the knob).
  void SetFineDrag(BMessage* message);

  // The pointer angle of a value, unclamped.
  virtual float Gettheta(int32 value);
  // The value an angle selects.
  virtual int32 GetValue(float angle);

  void Update();
  void HandleMouse();
  void PostValue();

  // The angle, in (-90, 270], of the direction from the centre to a point offset by
  // (dx, dy) in screen coordinates (y down).
  static float AngleFromOffset(float dx, float dy);

  float Angle() const { return fAngle; }
  BPoint Center() const { return fCenter; }
  BPoint PointerEnd() const { return fPointerEnd; }
  float Radius() const { return fRadius; }

private:
  void StartTracking();
  void StopTracking();
  // "rdot" with the knob's kind of value, its frame, the value, and whether the mouse
  // still holds the knob.
  void PostReadout(bool held);

  BMessage* fValueMessage;  // owned by the base control
  BPoint fCenter;
  BRect fBounds;
  BPoint fPointerEnd;
  float fAngle;
  float fRadius;
  Tparrot* fParrot;
  BHandler* fReadoutTarget = nullptr;
  ReadoutKind fReadoutKind = ReadoutKind::kNumber;
  bool fDragging = false;   // from the press to the poll that finds the button up
  bool fPressPoll = false;  // the poll run by the press itself
  BMessage* fFineMessage = nullptr;
  bool fFine = false;       // this drag is a fine one
  float fFineFrom = 0;      // where it began, and how far it has gone (pixels up)
  int32 fFineMoved = 0;
};
