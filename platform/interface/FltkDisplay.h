#pragma once
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/interface/DisplayBackend.h"


// The real display: FLTK 1.3 on X11. The window's thread runs FLTK's event loop together
// with the window's message queue (the queue's wake-up descriptor is watched by FLTK), and
// only that thread calls FLTK. One window per process is shown; further windows run
// without a screen.
class FltkDisplay : public DisplayBackend {
public:
  FltkDisplay();
  ~FltkDisplay() override;

  // Screens of this many dots per inch or more are dense: windows are drawn at twice the
  // size there, in the same logical coordinates.
  static constexpr double kDenseDpi = 144;

  // The X window of `window` while it is shown, else 0 (for tests and tools).
  unsigned long NativeWindow(BWindow* window) const;
  // The items of the pop-up menu open now, on the screen (device pixels), invalid for
  // those out of view; empty while none is open (for tests and tools; any thread).
  std::vector<BRect> OpenPopUpItems() const;
  // The screen's frame as the X server gives it (set when the display is opened).
  void SetScreenFrame(BRect frame);

  // The scale factor the X server's resources ask for (the text of its RESOURCE_MANAGER
  // property, possibly null): 2 when "Xft.dpi" is kDenseDpi or more, else 1.
  static float ScaleForResources(const char* resources);
  // For windows created from now on (1 or 2).
  void SetScaleFactor(float scale);
  float ScaleFactor() const override { return fScale.load(); }

  const char* Name() const override { return "fltk"; }
  bool RunWindowLoop(BWindow* window) override;
  void ShowWindow(BWindow* window) override;
  void HideWindow(BWindow* window) override;
  void WindowClosed(BWindow* window) override;
  void Present(BWindow* window, BRect changed) override;
  void GetPointer(BWindow* window, BPoint* where, uint32* buttons) override;
  uint32 HeldModifiers(BWindow* window) override;
  int32 OpenPopUp(BWindow* window, const BMenu* menu, BRect around) override;
  BRect ScreenFrame() const override;
  bool ChooseFile(BWindow* window, file_panel_mode mode, const char* title, const char* filter,
                  const char* start, std::string* path) override;
  void Alert(BWindow* window, const char* text) override;
  int32 Ask(BWindow* window, const char* question, const char* const* answers,
            int32 count) override;
  // When the X connection breaks, the window is asked to quit and runs on without FLTK
  // until it has quit; nothing talks to the display any more.
  bool DisplayLost() const override;

private:
  class NativeWindowImpl;
  class DialogScope;
  NativeWindowImpl* Native(BWindow* window) const;
  // Shows a dialog over the window at its scale (see FltkDialog): the button chosen.
  int RunDialog(BWindow* window, char icon, const char* text, const char* first,
                const char* second, const char* third);

  std::atomic<BWindow*> fOwner{nullptr};  // the window whose thread runs FLTK
  std::atomic<unsigned long> fXid{0};
  std::atomic<float> fScale{1};
  BRect fScreenFrame{0, 0, 1279, 799};  // written before any window opens
  // Guards fPopUpItems, which the window's thread writes while a pop-up is open and
  // tests read; held only to copy the list.
  mutable std::mutex fPopUpLock;
  std::vector<BRect> fPopUpItems;
};
