#pragma once
#include <atomic>

#include "platform/interface/DisplayBackend.h"

// The real display: FLTK 1.3 on X11. The window's thread runs FLTK's event loop together
// with the window's message queue (the queue's wake-up descriptor is watched by FLTK), and
// only that thread calls FLTK. One window per process is shown; further windows run
// without a screen.
class FltkDisplay : public DisplayBackend {
public:
  FltkDisplay();
  ~FltkDisplay() override;

  // The X window of `window` while it is shown, else 0 (for tests and tools).
  unsigned long NativeWindow(BWindow* window) const;

  const char* Name() const override { return "fltk"; }
  bool RunWindowLoop(BWindow* window) override;
  void ShowWindow(BWindow* window) override;
  void HideWindow(BWindow* window) override;
  void WindowClosed(BWindow* window) override;
  void TitleChanged(BWindow* window) override;
  void Present(BWindow* window, BRect changed) override;
  void GetPointer(BWindow* window, BPoint* where, uint32* buttons) override;
  int32 OpenPopUp(BWindow* window, const BMenu* menu, BRect around) override;

private:
  class NativeWindowImpl;
  NativeWindowImpl* Native(BWindow* window) const;

  std::atomic<BWindow*> fOwner{nullptr};  // the window whose thread runs FLTK
  std::atomic<unsigned long> fXid{0};
};
