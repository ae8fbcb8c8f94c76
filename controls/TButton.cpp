#include "controls/TButton.h"

#include "platform/interface/InterfaceDefs.h"

TButton::TButton(BRect frame, const char* name, const char* label, BMessage* message,
                 BMessage* upMessage)
    : BButton(frame, name, label, message, B_FOLLOW_LEFT | B_FOLLOW_TOP,
              B_WILL_DRAW | B_NAVIGABLE),
      fPressMessage(message),
      fReleaseMessage(upMessage) {}

TButton::TButton(BRect frame, const char* name, const char* label, BMessage* message)
    : TButton(frame, name, label, message, nullptr) {}

TButton::~TButton() { delete fReleaseMessage; }

void TButton::MouseDown(BPoint) {
  MakeFocus(true);
  if (fPressMessage != nullptr) {
    BMessage press(*fPressMessage);
    Invoke(&press);
  }
  SetValue(1);
}

void TButton::MouseUp(BPoint) {
  SetValue(0);
  if (fReleaseMessage != nullptr) {
    BMessage release(*fReleaseMessage);
    Invoke(&release);
  }
}

// The space bar is the button's only key: other keys are not passed on, as the platform
// button's Enter would send the press message with no release after it.
void TButton::KeyDown(const char* bytes, int32 numBytes) {
  if (numBytes != 1 || bytes[0] != B_SPACE || fSpaceDown || !IsEnabled()) return;
  fSpaceDown = true;
  MouseDown(BPoint());
}

void TButton::KeyUp(const char* bytes, int32 numBytes) {
  if (numBytes != 1 || bytes[0] != B_SPACE || !fSpaceDown) return;
  fSpaceDown = false;
  MouseUp(BPoint());
}

// A key-up that will never come (the focus went elsewhere) must not leave the button
// held down, nor the step it started sounding.
void TButton::MakeFocus(bool focused) {
  BButton::MakeFocus(focused);
  if (!focused && fSpaceDown) {
    fSpaceDown = false;
    MouseUp(BPoint());
  }
}
