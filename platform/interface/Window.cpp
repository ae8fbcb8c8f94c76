/*
 * Turns queued messages and input events into calls on a tree of views, then copies what those
 * calls painted to the display. DispatchMessage is the entry for queued messages and DispatchEvent
 * the one for input, and both lead to UpdateIfNeeded, which redraws fInvalid and presents
 * fChanged. Mouse and key routing share three view pointers, which ViewDetached must clear when a
 * view leaves. The constructor builds the image and the top view, so views can be added before the
 * first Show starts the thread.
 */
#include "platform/interface/Window.h"

#include <cstring>

#include "platform/app/Application.h"
#include "platform/interface/BackingImage.h"
#include "platform/interface/DisplayBackend.h"
#include "platform/interface/View.h"

namespace {

// The window's own requests to its thread.
constexpr uint32 kShowWindow = FourCC("_SHW");
constexpr uint32 kHideWindow = FourCC("_HID");
constexpr uint32 kWake = FourCC("_WAK");

}  // namespace

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags,
                 uint32 workspace)
    : BLooper(title, B_NORMAL_PRIORITY),
      fFrame(frame),
      fTitle(title ? title : ""),
      fFlags(flags),
      fDisplay(DisplayBackend::Current()) {
  BApplication::WindowOpened(this);
  BRect bounds = Bounds();
  // A rectangle includes both edges, so the image needs one pixel more than the width: a frame
  // from 100 to 299 has width 199 and covers 200 pixels.
  fImage = std::make_unique<BackingImage>(int32(bounds.Width()) + 1, int32(bounds.Height()) + 1,
                                          fDisplay->ScaleFactor());
  fTop = new BView(bounds, "top view", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  // Attached before it has children, so each child added later finds a window and is attached at
  // once.
  fTop->AttachTree(this);
  fInvalid = bounds;
}

BWindow::~BWindow() {
  // Detaching comes before the delete and while the display still knows the window. The null
  // afterwards makes UpdateIfNeeded skip drawing.
  fTop->DetachTree();
  delete fTop;
  fTop = nullptr;
  fDisplay->WindowClosed(this);
  BApplication::WindowClosed(this);
}

void BWindow::Show() {
  // The exchange makes repeated calls harmless: only the one that changes the flag posts a
  // request.
  if (!fHidden.exchange(false)) return;
  PostMessage(kShowWindow);
  if (!fShownOnce) {
    fShownOnce = true;
    Run();
  }
}

void BWindow::Hide() {
  if (fHidden.exchange(true)) return;
  PostMessage(kHideWindow);
}

void BWindow::AddChild(BView* child, BView* before) { fTop->AddChild(child, before); }
bool BWindow::RemoveChild(BView* child) { return fTop->RemoveChild(child); }
BView* BWindow::ChildAt(int32 index) const { return fTop->ChildAt(index); }
int32 BWindow::CountChildren() const { return fTop->CountChildren(); }
BView* BWindow::FindView(const char* name) const { return fTop->FindView(name); }
BView* BWindow::FindView(BPoint where) const {
  // A point outside the window, as when a drag leaves it, still yields a view.
  if (!Bounds().Contains(where)) return fTop;
  return fTop->ViewAt(where);
}

BRect BWindow::Bounds() const { return BRect(0, 0, fFrame.Width(), fFrame.Height()); }

bool BWindow::QuitRequested() { return true; }

// On the window's own thread the window disappears first, then the looper is told to quit, and the
// wake message goes last so that the loop finds the quit already requested. From another thread
// only the looper's Quit runs.
void BWindow::Quit() {
  if (IsRunning() && IsLooperThread()) {
    fHidden.store(true);
    fDisplay->HideWindow(this);
    BLooper::Quit();
    // Wakes a display loop that is waiting for events rather than messages.
    PostMessage(kWake);
    return;
  }
  BLooper::Quit();
}

void BWindow::MessageReceived(BMessage*) {}

void BWindow::Loop() {
  // The backend may run the loop itself; a false return falls back to the plain message loop.
  if (!fDisplay->RunWindowLoop(this)) BLooper::Loop();
}

void BWindow::DispatchMessage(BMessage* message, BHandler* target) {
  if (target == this) {
    switch (message->what) {
      case B_MOUSE_DOWN:
      case B_MOUSE_UP:
      case B_MOUSE_MOVED:
      case B_MOUSE_WHEEL_CHANGED:
      case B_KEY_DOWN:
      case B_KEY_UP:
        DispatchEvent(message);
        fDisplay->MessageHandled(this);
        return;
      case kShowWindow:
        // The flag is read again because it may have changed since the request was posted: after a
        // quick Show and Hide, the first request finds the window hidden and shows nothing.
        if (!fHidden.load()) {
          fDisplay->ShowWindow(this);
          InvalidateRect(Bounds());
        }
        UpdateIfNeeded();
        return;
      case kHideWindow:
        if (fHidden.load()) fDisplay->HideWindow(this);
        return;
      case kWake:
        return;
      case DisplayBackend::kProbe:
        // Pending drawing is finished first, so the backend is told of the probe with the image up
        // to date.
        UpdateIfNeeded();
        fDisplay->ProbeReached(this, message);
        return;
      default:
        break;
    }
  }
  BLooper::DispatchMessage(message, target);
  UpdateIfNeeded();
  fDisplay->MessageHandled(this);
}

void BWindow::DispatchEvent(BMessage* event) {
  if (event == nullptr) return;
  switch (event->what) {
    case B_MOUSE_DOWN:
    case B_MOUSE_UP:
    case B_MOUSE_MOVED:
    case B_MOUSE_WHEEL_CHANGED:
      HandleMouse(event);
      break;
    case B_KEY_DOWN:
    case B_KEY_UP:
      HandleKey(event);
      break;
    default:
      break;
  }
  UpdateIfNeeded();
}

void BWindow::HandleMouse(BMessage* event) {
  BPoint where = UnpackPoint(event, "where");
  BView* under = FindView(where);
  switch (event->what) {
    case B_MOUSE_DOWN:
      fMouseView = under;
      under->MouseDown(under->ConvertFromWindow(where));
      break;
    case B_MOUSE_UP: {
      // The view that took the press gets the release, wherever it happens.
      BView* view = fMouseView ? fMouseView : under;
      fMouseView = nullptr;
      view->MouseUp(view->ConvertFromWindow(where));
      break;
    }
    case B_MOUSE_MOVED: {
      // A hook may remove views; the window forgets removed ones, so each step reads the
      // members afresh.
      BView* previous = fLastMovedView;
      // Recorded before any hook runs, so that a hook removing this view can clear it and the
      // check below notices. With the button held in A, moving into B sends A only the exit; the
      // next move inside B sends A B_OUTSIDE_VIEW.
      fLastMovedView = under;
      if (previous && previous != under)
        previous->MouseMoved(previous->ConvertFromWindow(where), B_EXITED_VIEW, nullptr);
      if (fLastMovedView == under)
        under->MouseMoved(under->ConvertFromWindow(where),
                          previous == under ? B_INSIDE_VIEW : B_ENTERED_VIEW, nullptr);
      if (fMouseView && fMouseView != fLastMovedView && fMouseView != previous)
        fMouseView->MouseMoved(fMouseView->ConvertFromWindow(where), B_OUTSIDE_VIEW, nullptr);
      break;
    }
    case B_MOUSE_WHEEL_CHANGED: {
      // The view under the pointer takes the wheel, whoever holds the mouse.
      BPoint turn = UnpackPoint(event, "wheel");
      if (turn.y != 0) under->MouseWheelChanged(turn.y);
      break;
    }
    default:
      break;
  }
}

void BWindow::AddShortcut(uint32 key, uint32 modifiers, BMessage* message) {
  // Letters are stored in lower case, as HandleKey looks them up: 'S' (83) becomes 's' (115).
  // Modifiers other than shift are dropped and command is always added.
  if (key >= 'A' && key <= 'Z') key += 'a' - 'A';
  fShortcuts[{key, (modifiers & B_SHIFT_KEY) | B_COMMAND_KEY}].reset(message);
}

void BWindow::HandleKey(BMessage* event) {
  int32 modifiers = 0;
  if (event->FindInt32("modifiers", &modifiers) == B_OK && (modifiers & B_COMMAND_KEY)) {
    int32 key = 0;
    event->FindInt32("key", &key);
    if (key >= 'A' && key <= 'Z') key += 'a' - 'A';
    // Other modifiers held at the same time don't prevent a match, but shift does unless the
    // shortcut was added with it.
    const uint32 held = uint32(modifiers) & (B_SHIFT_KEY | B_COMMAND_KEY);
    auto found = fShortcuts.find({uint32(key), held});
    // A command key goes to the window alone, whether or not it is a shortcut.
    if (found != fShortcuts.end() && event->what == B_KEY_DOWN) PostMessage(found->second.get());
    return;
  }
  if (fFocus == nullptr) return;
  const char* bytes = event->FindString("bytes");
  int32 length = int32(std::strlen(bytes));
  if (length == 0) return;
  if (event->what == B_KEY_DOWN)
    fFocus->KeyDown(bytes, length);
  else
    fFocus->KeyUp(bytes, length);
}

void BWindow::ViewDetached(BView* view) {
  if (fFocus == view) fFocus = nullptr;
  if (fMouseView == view) fMouseView = nullptr;
  if (fLastMovedView == view) fLastMovedView = nullptr;
}

void BWindow::SetFocus(BView* view) {
  BView* previous = fFocus;
  if (previous == view) return;
  // Changed before the old view is told, so IsFocus and nested calls see the new state. The new
  // view isn't notified here.
  fFocus = view;
  if (previous) previous->MakeFocus(false);
}

// One rectangle holds all the damage, so two small areas in opposite corners cause the whole span
// between them to be redrawn.
void BWindow::InvalidateRect(BRect rect) { fInvalid = fInvalid | (rect & Bounds()); }

void BWindow::NoteDrawn(BRect rect) {
  if (rect.IsValid()) fChanged = fChanged | rect;
}

void BWindow::UpdateIfNeeded() {
  if (fInvalid.IsValid() && fTop) {
    BRect dirty = fInvalid;
    // Cleared before drawing, so anything a Draw hook invalidates is kept for the next update
    // instead of being lost.
    fInvalid = BRect();
    fUpdateClip = dirty;
    fTop->DrawTree(dirty);
    fUpdateClip = BRect();
    NoteDrawn(dirty);
  }
  // Only the window's thread talks to the display; drawing done before it runs is shown
  // when it first does.
  if (fChanged.IsValid() && IsRunning() && IsLooperThread()) {
    BRect changed = fChanged;
    fChanged = BRect();
    fDisplay->Present(this, changed);
  }
}

// Copies the bits rather than converting the values, so fractions and signs survive. x takes the
// high half: (1, 2) becomes 0x3F80000040000000.
void BWindow::PackPoint(BMessage* message, const char* name, BPoint point) {
  uint32 x, y;
  std::memcpy(&x, &point.x, 4);
  std::memcpy(&y, &point.y, 4);
  message->AddInt64(name, int64((uint64(x) << 32) | uint64(y)));
}

BPoint BWindow::UnpackPoint(const BMessage* message, const char* name) {
  uint64 packed = uint64(message->FindInt64(name));
  uint32 x = uint32(packed >> 32), y = uint32(packed);
  BPoint point;
  std::memcpy(&point.x, &x, 4);
  std::memcpy(&point.y, &y, 4);
  return point;
}
