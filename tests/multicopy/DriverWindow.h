#pragma once
#include "app/OrloWindow.h"
#include "tests/multicopy/DriverView.h"

// The real main window around the reporting panel.
class DriverWindow : public OrloWindow {
public:
  DriverWindow(BRect frame, const char* title)
      : OrloWindow(frame, title,
                   new DriverView(BRect(0, 0, frame.Width(), frame.Height()), title)) {}
};
