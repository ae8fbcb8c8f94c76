/*
 * Converts the display backend's device-pixel screen frame to whole logical pixels, treating a
 * scale of zero or less as 1.
 */
#include "platform/interface/Screen.h"

#include <cmath>

#include "platform/interface/DisplayBackend.h"

BRect BScreen::Frame() const {
  DisplayBackend* display = DisplayBackend::Current();
  const BRect frame = display->ScreenFrame();
  const float scale = display->ScaleFactor() > 0 ? display->ScaleFactor() : 1;
  // Rounds inward: at scale 2 a right edge of 2560 gives floor(1280.5) - 1 = 1279.
  return BRect(std::ceil(frame.left / scale), std::ceil(frame.top / scale),
               std::floor((frame.right + 1) / scale) - 1, std::floor((frame.bottom + 1) / scale) - 1);
}

float BScreen::ScaleFactor() const {
  const float scale = DisplayBackend::Current()->ScaleFactor();
  return scale > 0 ? scale : 1;
}
