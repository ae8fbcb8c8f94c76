#include "controls/TLamp.h"

#include "platform/interface/InterfaceDefs.h"
#include "platform/interface/Window.h"

namespace {

struct LampColors {
  rgb_color outer;
  rgb_color inner;
};

constexpr LampColors kDark = {{100, 0, 0, 0}, {150, 0, 50, 0}};
constexpr LampColors kRed = {{180, 0, 0, 0}, {255, 0, 50, 0}};
constexpr LampColors kGreen = {{0, 180, 0, 0}, {50, 255, 0, 0}};

const LampColors& ColorsFor(int32 state) {
  switch (state) {
    case 1: return kRed;
    case 2: return kGreen;
    default: return kDark;
  }
}

constexpr BPoint kLampCenter = {10, 10};
constexpr float kOuterRadius = 5.5f;
constexpr float kInnerRadius = 3.5f;

}  // namespace

TLamp::TLamp(BRect frame, const char* name, const char* label, BMessage* message,
             BHandler* target)
    : BControl(frame, name, label, nullptr, B_FOLLOW_NONE, B_WILL_DRAW),
      fTarget(target),
      fState(0),
      fBounds(0, 0, -1, -1),
      fMessage(message) {
  SetTarget(target);
}

TLamp::TLamp(BRect frame, const char* name, const char* label)
    : BControl(frame, name, label, nullptr, B_FOLLOW_NONE, B_WILL_DRAW),
      fTarget(nullptr),
      fState(0),
      fBounds(0, 0, -1, -1),
      fMessage(nullptr) {}

TLamp::~TLamp() { delete fMessage; }

void TLamp::AttachedToWindow() {
  fBounds = Bounds();
  fState = 0;
  SetViewColor(60, 60, 60, 0);
  SetHighColor(128, 128, 128, 0);
  SetLowColor(255, 255, 255, 0);
}

void TLamp::Draw(BRect) { Update(); }

void TLamp::SetValue(int32 value) {
  // A lamp told what it shows already is not drawn again.
  if (value == fState) return;
  fState = value;
  Update();
}

// Drawn in the lamp's own coordinates whatever its frame, on its frame filled afresh with
// the panel's grey, so that no edge of an earlier state shows round the discs; a white
// glint sits up and left of the centre.
void TLamp::Update() {
  const LampColors& colors = ColorsFor(fState);
  SetHighColor(ViewColor());
  FillRect(Bounds(), B_SOLID_HIGH);
  SetHighColor(colors.outer);
  FillEllipse(kLampCenter, kOuterRadius, kOuterRadius, B_SOLID_HIGH);
  SetHighColor(colors.inner);
  FillEllipse(kLampCenter, kInnerRadius, kInnerRadius, B_SOLID_HIGH);
  StrokeLine(BPoint{8, 9}, BPoint{9, 9}, B_SOLID_LOW);
  StrokeLine(BPoint{10, 8}, BPoint{9, 8}, B_SOLID_LOW);
}

// Holds the window thread while the button is down, showing green; the first pass always
// runs, so even the shortest click shows green once before the lamp goes dark.
void TLamp::MouseDown(BPoint where) {
  if (fMessage == nullptr) return;
  BMessage click(*fMessage);
  Invoke(&click);

  uint32 buttons = 0;
  do {
    snooze(kClickPoll);
    GetMouse(&where, &buttons, true);
    fState = 2;
    Update();
    // Shown now: the window thread stays here until the release.
    if (BWindow* window = Window()) window->UpdateIfNeeded();
  } while (buttons != 0);

  fState = 0;
  Update();
}
