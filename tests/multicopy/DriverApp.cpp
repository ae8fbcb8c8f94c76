#include "tests/multicopy/DriverApp.h"

#include "tests/multicopy/DriverWindow.h"

namespace {

OrloWindow* MakeDriverWindow(BRect frame, const char* title) {
  return new DriverWindow(frame, title);
}

}  // namespace

DriverApp::DriverApp() : OrloApp(&MakeDriverWindow) {}
