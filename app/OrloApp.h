#pragma once
#include "platform/app/Application.h"
#include "platform/app/Messenger.h"
#include "platform/interface/Rect.h"

class OrloWindow;

// The application: carries the instrument's identity, opens the main window and passes the
// messages of other running copies on to the step clock.
class OrloApp : public BApplication {
public:
  static constexpr int32 kVersionMajor = 0;
  static constexpr int32 kVersionMiddle = 3;
  static constexpr int32 kVersionMinor = 5;

  OrloApp();

  // Where a copy's window opens when `copies` other copies run: the window's own frame
  // moved 30 pixels right and down for each, wrapping round to stay inside `screen`.
  static BRect CascadedFrame(BRect frame, int32 copies, BRect screen);
  static constexpr float kCascadeStep = 30;

  void MessageReceived(BMessage* message) override;

  OrloWindow* window;

protected:
  // Makes the main window from its frame and title.
  typedef OrloWindow* (*WindowMaker)(BRect frame, const char* title);
  // Opens a window made by `maker` (tests open one whose loopers they watch).
  explicit OrloApp(WindowMaker maker);

private:
  // The step clock, reached by messenger: during the quit sequence the clock ends before
  // the application, and messages from other copies may still arrive meanwhile.
  BMessenger fClock;
};
