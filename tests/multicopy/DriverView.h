#pragma once
#include "output/TOutput.h"
#include "panel/OrloView.h"
#include "tests/multicopy/DriverTimer.h"

// The real front panel with a clock that reports what it handles.
class DriverView : public OrloView {
public:
  DriverView(BRect frame, const char* title) : OrloView(frame, title) {}

protected:
  TTimer* NewTimer(int32 tempo, int32 duty) override {
    return new DriverTimer(this, output, tempo, duty);
  }
};
