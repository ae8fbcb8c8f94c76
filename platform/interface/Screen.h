#pragma once
#include "platform/interface/Rect.h"

// The screen windows open on.
class BScreen {
public:
  // The part of the screen windows may take, in logical pixels (device pixels divided by
  // the scale of a dense screen).
  BRect Frame() const;
  // Device pixels to a logical pixel: 2 on a dense screen, else 1.
  float ScaleFactor() const;
};
