#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/app/Looper.h"
#include "platform/interface/InterfaceDefs.h"
#include "platform/interface/Rect.h"

class BView;
class BackingImage;
class DisplayBackend;

// A window: a looper whose thread owns the display. Its content is one top view covering
// Bounds(); AddChild adds to it. Views added before Show() attach on the thread that adds
// them; Show() starts the window's thread, and from then on every view hook, drawing call
// and message runs there. After each message or input event the window draws what was
// invalidated and shows the backing image on the display.
//
// The window uses the display backend installed when it is created
// (DisplayBackend::Install); it stays valid for the window's life.
class BWindow : public BLooper {
public:
  BWindow(BRect frame, const char* title, window_type type, uint32 flags,
          uint32 workspace = B_CURRENT_WORKSPACE);
  ~BWindow() override;

  // The first Show starts the window's thread.
  virtual void Show();
  virtual void Hide();
  bool IsHidden() const { return fHidden.load(); }

  const char* Title() const { return fTitle.c_str(); }
  uint32 Flags() const { return fFlags; }

  void AddChild(BView* child, BView* before = nullptr);
  bool RemoveChild(BView* child);
  BView* ChildAt(int32 index) const;
  int32 CountChildren() const;
  BView* FindView(const char* name) const;
  // The view under a point in window coordinates (the top view when no other).
  BView* FindView(BPoint where) const;

  // The content in its own coordinates: (0, 0, frame width, frame height).
  BRect Bounds() const;
  // The content in screen coordinates.
  BRect Frame() const { return fFrame; }

  // A key pressed with the command key (Ctrl) and exactly `modifiers` of B_SHIFT_KEY posts
  // a copy of `message` to the window instead of reaching the focused view. The window
  // owns the message; a later shortcut for the same keys replaces it.
  void AddShortcut(uint32 key, uint32 modifiers, BMessage* message);

  // true by default: the window closes.
  bool QuitRequested() override;
  // Hides the window, destroys its views and ends its thread.
  void Quit() override;
  // The default drops the message.
  void MessageReceived(BMessage* message) override;
  // Routes input events to views (the view under the pointer, or the one that took the
  // mouse-down, or the focus) and other messages to their target handler; then draws
  // and shows what changed.
  void DispatchMessage(BMessage* message, BHandler* target) override;

  // Draws what is invalid and shows every change on the display now.
  void UpdateIfNeeded();

  // --- for display backends ---
  BackingImage* Image() const { return fImage.get(); }
  DisplayBackend* Display() const { return fDisplay; }
  // A slot for the backend's own per-window data.
  void* DisplayData() const { return fDisplayData; }
  void SetDisplayData(void* data) { fDisplayData = data; }
  // Handles an input event (B_MOUSE_DOWN, B_MOUSE_UP, B_MOUSE_MOVED,
  // B_MOUSE_WHEEL_CHANGED, B_KEY_DOWN, B_KEY_UP) now, on the window thread, as if it had been taken from the queue.
  void DispatchEvent(BMessage* event);
  // Marks a part of the window (window coordinates) to be drawn again.
  void InvalidateRect(BRect rect);
  // Points travel in messages as two floats packed into one int64 field.
  static void PackPoint(BMessage* message, const char* name, BPoint point);
  static BPoint UnpackPoint(const BMessage* message, const char* name);

protected:
  void Loop() override;

private:
  friend class BView;

  void ViewDetached(BView* view);
  void SetFocus(BView* view);
  void NoteDrawn(BRect windowRect);
  void HandleMouse(BMessage* event);
  void HandleKey(BMessage* event);

  BRect fFrame;
  std::string fTitle;
  uint32 fFlags;
  DisplayBackend* fDisplay;
  void* fDisplayData = nullptr;
  std::unique_ptr<BackingImage> fImage;
  BView* fTop;
  BView* fFocus = nullptr;
  BView* fMouseView = nullptr;     // took the mouse-down; gets the mouse-up
  BView* fLastMovedView = nullptr; // under the pointer at the last move
  BRect fInvalid;                  // to be drawn again
  BRect fChanged;                  // drawn, not yet shown
  BRect fUpdateClip;               // during a redraw: the part being drawn
  std::map<std::pair<uint32, uint32>, std::unique_ptr<BMessage>> fShortcuts;
  std::atomic<bool> fHidden{true};
  bool fShownOnce = false;
};
