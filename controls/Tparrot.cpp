#include "controls/Tparrot.h"

#include "platform/interface/View.h"
#include "platform/interface/Window.h"

Tparrot::Tparrot(BView* view) : BLooper(nullptr, B_NORMAL_PRIORITY, 100), fView(view) { Run(); }

void Tparrot::MessageReceived(BMessage* message) {
  snooze(kEchoDelay);
  // The owner ends this looper before its view leaves the window, so the view and its
  // window are alive here; a view that was never attached has no window to echo to.
  BWindow* window = fView->Window();
  if (window != nullptr) window->PostMessage(message, fView);
}
