#pragma once
#include <string>

#include "platform/interface/InterfaceDefs.h"
#include "platform/interface/Rect.h"

class BMenu;
class BMessage;
class BWindow;

// Where windows appear: a real screen (FltkDisplay) or none (HeadlessDisplay). One
// backend is installed for the process; each window keeps the one installed when it was
// created. Every call except Install, Current and OpenDefault is made on the window's
// thread.
class DisplayBackend {
public:
  virtual ~DisplayBackend();

  virtual const char* Name() const = 0;
  // Device pixels per logical pixel of new windows' backing images.
  virtual float ScaleFactor() const { return 1; }
  // The part of the screen windows may take (the work area where the desktop says, else
  // the whole screen), in device pixels.
  virtual BRect ScreenFrame() const = 0;

  // The body of the window's thread. Returns false to have the window run the plain
  // message loop instead (a backend with no event loop of its own).
  virtual bool RunWindowLoop(BWindow* window) { return false; }
  virtual void ShowWindow(BWindow* window) = 0;
  virtual void HideWindow(BWindow* window) = 0;
  // The window is being destroyed (on its thread, or on the creating thread if it never
  // ran): forget it.
  virtual void WindowClosed(BWindow* window) = 0;

  // Shows the part of the window's backing image that changed (window coordinates).
  virtual void Present(BWindow* window, BRect changed) = 0;
  // The live pointer position in window coordinates and the buttons held now.
  virtual void GetPointer(BWindow* window, BPoint* where, uint32* buttons) = 0;
  // The modifier keys held now (B_SHIFT_KEY, B_COMMAND_KEY), as a mouse drag sees them.
  virtual uint32 HeldModifiers(BWindow* window) { return 0; }
  // Opens `menu` as a pop-up dropping from `around` (window coordinates, the field that
  // opens it) and waits for a choice: the index of the chosen item, or -1 when the menu
  // was dismissed.
  virtual int32 OpenPopUp(BWindow* window, const BMenu* menu, BRect around) = 0;

  // Dialogs, on the window's thread, each waiting for the user; the window handles no
  // message meanwhile. Where a backend has none they return at once.
  //
  // Asks for a file: true with the chosen path, false when dismissed. `filter` is a glob
  // such as "*.txt" (null: any file), `start` a file to begin at (its folder; in a save
  // chooser its name too) or a folder ending in "/"; null, or a name with no folder, begins
  // in the working directory.
  virtual bool ChooseFile(BWindow* window, file_panel_mode mode, const char* title,
                          const char* filter, const char* start, std::string* path) {
    return false;
  }
  // Tells the user something (one line) with an OK button.
  virtual void Alert(BWindow* window, const char* text) {}
  // Asks a question with `count` (1 to 3) answers; the index of the one chosen, 0 when
  // dismissed or on Escape (so the first answer should be the one that changes nothing),
  // the last one on Return (the one the question proposes), -1 when there is no one to ask
  // (no screen).
  virtual int32 Ask(BWindow* window, const char* question, const char* const* answers,
                    int32 count) {
    return -1;
  }
  // True once the display has gone away while windows were on it (the X server ended or
  // the connection broke). Any thread.
  virtual bool DisplayLost() const { return false; }

  // The window handled a message (any but a probe).
  virtual void MessageHandled(BWindow* window) {}
  // A probe message posted to a window reached its thread (see kProbe).
  virtual void ProbeReached(BWindow* window, const BMessage* probe) {}
  // Windows hand messages with this code to their backend's ProbeReached.
  static constexpr uint32 kProbe = FourCC("_PRB");

  // Installs `backend` (not owned; it must outlive every window created while installed)
  // and returns the previous one (possibly null).
  static DisplayBackend* Install(DisplayBackend* backend);
  // The installed backend; a shared headless one when none was installed.
  static DisplayBackend* Current();
  // Opens the X display named by $DISPLAY and installs the FLTK backend for it. On
  // failure returns B_ERROR and sets `error` to one line ("no X display: ...").
  static status_t OpenDefault(std::string* error = nullptr);
};
