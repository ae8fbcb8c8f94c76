#pragma once
#include "platform/app/Looper.h"

class BView;

// A knob's tracking looper: every message it receives goes back to its view, through the
// view's window, after a pause of 20 ms. The knob posts its poll message here instead of
// waiting itself, so the window thread is never blocked during a drag.
class Tparrot : public BLooper {
public:
  static constexpr bigtime_t kEchoDelay = 20000;  // microseconds

  // Starts the looper's thread at once.
  explicit Tparrot(BView* view);

  void MessageReceived(BMessage* message) override;

private:
  BView* fView;
};
