#pragma once
#include "controls/TVolumenob.h"

// The rotary knob with three detents: 0 at the upper left (150 degrees), 1 at the top
// (90) and 2 at the upper right (30). A drag snaps to the nearest detent, so a new value
// is sent only when the mouse crosses 120 or 60 degrees.
class TSelectnob : public TVolumenob {
public:
  TSelectnob(BRect frame, const char* name, const char* label, BMessage* message,
             BHandler* target);
  TSelectnob(BRect frame, const char* name, const char* label);

  float Gettheta(int32 value) override;
  int32 GetValue(float angle) override;
};
