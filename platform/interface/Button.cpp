/*
 * Turns mouse and space bar presses into value changes and invokes the control's message on
 * release. The value is all that drawing looks at to show the button up or down, while two flags
 * remember whether a press began here, one for the mouse and one for the key. A release without
 * its flag is ignored.
 */
#include "platform/interface/Button.h"

#include <cmath>

namespace {

constexpr rgb_color kRim = {18, 18, 18, 255};
constexpr rgb_color kFace = {118, 118, 118, 255};
constexpr rgb_color kFacePressed = {78, 78, 78, 255};
// Also the label colour of a disabled button.
constexpr rgb_color kLight = {168, 168, 168, 255};
constexpr rgb_color kShadow = {70, 70, 70, 255};
constexpr rgb_color kText = {240, 240, 240, 255};

}  // namespace

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message,
                 uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags) {}

BButton::~BButton() = default;

void BButton::AttachedToWindow() {
  if (BView* parent = Parent()) {
    SetViewColor(parent->ViewColor());
    SetLowColor(parent->ViewColor());
  }
}

void BButton::Draw(BRect) {
  BRect bounds = Bounds();
  bool pressed = Value() != 0;
  rgb_color high = HighColor();
  float pen = PenSize();
  // The bevel lines are meant to be one pixel wide; the caller's pen size and high colour are put
  // back at the end.
  SetPenSize(1);

  // The corners outside the rounded rim show what the button sits on.
  SetHighColor(ViewColor());
  FillRect(bounds);
  SetHighColor(kRim);
  FillRoundRect(bounds, 4, 4);
  BRect face = bounds.InsetByCopy(1, 1);
  SetHighColor(pressed ? kFacePressed : kFace);
  FillRoundRect(face, 3, 3);
  // A bevel: lit from the upper left when up, the other way round when pressed.
  BRect bevel = face.InsetByCopy(1, 1);
  SetHighColor(pressed ? kShadow : kLight);
  // The StrokeLine with a single point goes on from the end of the previous line. The two pairs of
  // edges stop short of each other, so the lower left and upper right corner pixels keep the face
  // colour.
  StrokeLine(BPoint(bevel.left, bevel.bottom - 1), BPoint(bevel.left, bevel.top));
  StrokeLine(BPoint(bevel.right - 1, bevel.top));
  SetHighColor(pressed ? kFace : kShadow);
  StrokeLine(BPoint(bevel.right, bevel.top + 1), BPoint(bevel.right, bevel.bottom));
  StrokeLine(BPoint(bevel.left + 1, bevel.bottom));

  const char* label = Label();
  if (label && *label) {
    BFont font;
    GetFont(&font);
    float ascent, descent;
    font.GetHeight(&ascent, &descent);
    float width = font.StringWidth(label);
    // Width() is right minus left, so 1 is added to get the pixel count. A 100-pixel button with a
    // 41-pixel label starts the text at floor(59 / 2) = 29, or 30 when pressed, so the text moves
    // with the face.
    float x = std::floor((bounds.Width() + 1 - width) / 2) + (pressed ? 1 : 0);
    // Gives the baseline: 24 pixels high with ascent 11 and descent 3 puts it at 32 / 2 = 16.
    float y = std::floor((bounds.Height() + 1 + ascent - descent) / 2) + (pressed ? 1 : 0);
    SetHighColor(IsEnabled() ? kText : kLight);
    DrawString(label, BPoint(x, y));
  }
  SetHighColor(high);
  SetPenSize(pen);
}

void BButton::SetValue(int32 value) { BControl::SetValue(value); }

void BButton::MouseDown(BPoint) {
  if (!IsEnabled()) return;
  fTracking = true;
  SetValue(1);
}

void BButton::MouseMoved(BPoint where, uint32, const BMessage*) {
  // While the mouse is held, the button pops up when the pointer leaves it and goes down again
  // when it returns.
  if (fTracking) SetValue(Bounds().Contains(where) ? 1 : 0);
}

void BButton::MouseUp(BPoint where) {
  if (!fTracking) return;
  // Tracking and value are reset before the message goes out; a release outside the button cancels
  // the click.
  fTracking = false;
  SetValue(0);
  if (Bounds().Contains(where)) Invoke();
}

void BButton::KeyDown(const char* bytes, int32 numBytes) {
  if (numBytes != 1 || !IsEnabled()) return;
  // The flag makes repeated key-downs of a held space bar do nothing. Enter invokes at once,
  // without showing the button pressed.
  if (bytes[0] == B_SPACE && !fKeyPressed) {
    fKeyPressed = true;
    SetValue(1);
  } else if (bytes[0] == B_ENTER) {
    Invoke();
  }
}

void BButton::KeyUp(const char* bytes, int32 numBytes) {
  // Acts only on a space bar release whose press was seen here.
  if (numBytes != 1 || bytes[0] != B_SPACE || !fKeyPressed) return;
  fKeyPressed = false;
  SetValue(0);
  Invoke();
}

void BButton::MakeFocus(bool focused) {
  BView::MakeFocus(focused);
  if (!focused) fKeyPressed = false;
}
