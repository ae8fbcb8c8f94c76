/*
 * Swaps the base knob's two angle conversions for three-detent ones; its drawing, dragging and
 * wheel code work unchanged.
 */
#include "controls/TSelectnob.h"

TSelectnob::TSelectnob(BRect frame, const char* name, const char* label, BMessage* message,
                       BHandler* target)
    : TVolumenob(frame, name, label, message, target) {}

TSelectnob::TSelectnob(BRect frame, const char* name, const char* label)
    : TVolumenob(frame, name, label) {}

float TSelectnob::Gettheta(int32 value) { return float(150 - 60 * value); }

int32 TSelectnob::GetValue(float angle) {
  int32 detent;
  // Exactly 120 degrees falls to the 90 detent, giving value 1.
  if (angle > 120) detent = 150;
  else if (angle >= 60) detent = 90;
  else detent = 30;
  return (150 - detent) / 60;
}
