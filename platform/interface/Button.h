#pragma once
#include "platform/interface/Control.h"

// A push button drawn in the panel's style. Value 1 shows it pressed. A click presses it
// and invokes when released over it; with the keyboard focus, the space bar does the same.
class BButton : public BControl {
public:
  BButton(BRect frame, const char* name, const char* label, BMessage* message,
          uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
          uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
  ~BButton() override;

  void AttachedToWindow() override;
  void Draw(BRect updateRect) override;
  void MouseDown(BPoint where) override;
  void MouseUp(BPoint where) override;
  void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
  void KeyDown(const char* bytes, int32 numBytes) override;
  void KeyUp(const char* bytes, int32 numBytes) override;
  void MakeFocus(bool focused = true) override;
  void SetValue(int32 value) override;

private:
  bool fTracking = false;
  bool fKeyPressed = false;
};
