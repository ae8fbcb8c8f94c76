#pragma once
#include "platform/interface/Button.h"

// A push button that reports both edges of a click: its message when pressed and, if it
// has one, its release message when let go. The press message is sent before the button
// shows pressed, the release message after it shows released. With the keyboard focus the
// space bar works it the same way: down presses (a held key's repeats add nothing), up
// releases, and losing the focus while the key is down releases too.
class TButton : public BButton {
public:
  TButton(BRect frame, const char* name, const char* label, BMessage* message,
          BMessage* upMessage);
  TButton(BRect frame, const char* name, const char* label, BMessage* message);
  ~TButton() override;

  void MouseDown(BPoint where) override;
  void MouseUp(BPoint where) override;
  void KeyDown(const char* bytes, int32 numBytes) override;
  void KeyUp(const char* bytes, int32 numBytes) override;
  void MakeFocus(bool focused = true) override;
  void Draw(BRect updateRect) override;

  // A lit button shows a red light in its face (the Start/Stop button while a run goes).
  void SetLit(bool lit);
  bool IsLit() const { return fLit; }

private:
  BMessage* fPressMessage;    // owned by the base button
  BMessage* fReleaseMessage;  // owned here, may be null
  bool fSpaceDown = false;    // pressed by the space bar, not yet released
  bool fLit = false;
};
