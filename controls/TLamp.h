#pragma once
#include "platform/interface/Control.h"
#include "platform/interface/Rect.h"

// A small round indicator lamp: 0 dark red, 1 red, 2 green (any other state looks like 0).
// A lamp built with a message sends a copy of it when clicked and shows green while the
// button is held, then dark red until it is set again.
class TLamp : public BControl {
public:
  static constexpr bigtime_t kClickPoll = 20000;  // microseconds between polls of a click

  TLamp(BRect frame, const char* name, const char* label, BMessage* message, BHandler* target);
  // A lamp that only shows states and ignores clicks.
  TLamp(BRect frame, const char* name, const char* label);
  ~TLamp() override;

  void AttachedToWindow() override;
  void Draw(BRect updateRect) override;
  void MouseDown(BPoint where) override;
  // Sets the state; the base control's value is left alone.
  void SetValue(int32 value) override;

  void Update();

  int32 State() const { return fState; }

private:
  BHandler* fTarget;
  int32 fState;
  BRect fBounds;
  BMessage* fMessage;  // owned here, may be null
};
