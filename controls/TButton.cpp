#include "controls/TButton.h"

#include <cmath>

#include "platform/interface/InterfaceDefs.h"

namespace {

// The light in a lit button's face: a small lamp, in the colours of a lit step lamp.
constexpr rgb_color kLightOuter = {180, 0, 0, 0};
constexpr rgb_color kLightInner = {255, 0, 50, 0};
constexpr float kLightRadius = 4.5f;
constexpr float kLightCoreRadius = 2.5f;

}  // namespace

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

// The space bar is the button's only key: other keys go to the view it sits in (the
// platform button's Enter would send the press message with no release after it).
void TButton::KeyDown(const char* bytes, int32 numBytes) {
  if (numBytes != 1 || bytes[0] != B_SPACE) {
    if (Parent() != nullptr) Parent()->KeyDown(bytes, numBytes);
    return;
  }
  if (fSpaceDown || !IsEnabled()) return;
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

void TButton::SetLit(bool lit) {
  if (lit == fLit) return;
  fLit = lit;
  Invalidate();
}

void TButton::Draw(BRect updateRect) {
  BButton::Draw(updateRect);
  if (!fLit) return;
  const BRect bounds = Bounds();
  // The light moves with the face when the button is pressed.
  const float shift = Value() != 0 ? 1 : 0;
  const BPoint centre(std::floor(bounds.Width() / 2) + shift, std::floor(bounds.Height() / 2) + shift);
  const rgb_color high = HighColor();
  SetHighColor(kLightOuter);
  FillEllipse(centre, kLightRadius, kLightRadius);
  SetHighColor(kLightInner);
  FillEllipse(centre, kLightCoreRadius, kLightCoreRadius);
  SetHighColor(high);
}
