/*
 * Holds the display backend the process uses. OpenDefault reads scale and work area over a
 * short-lived X connection, hands them to one static FltkDisplay and installs it; Current returns
 * the installed backend, or a headless one while there is none. The installed pointer is swapped
 * atomically and not owned: nothing here deletes a backend.
 */
#include "platform/interface/DisplayBackend.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>

#include "platform/interface/FltkDisplay.h"
#include "platform/interface/HeadlessDisplay.h"
#include "platform/kernel/PrintableText.h"

namespace {

std::atomic<DisplayBackend*> sInstalled{nullptr};

// The desktop's work area of the first desktop (_NET_WORKAREA), else the whole screen.
BRect WorkArea(Display* display) {
  const int screen = DefaultScreen(display);
  BRect frame(0, 0, float(DisplayWidth(display, screen) - 1),
              float(DisplayHeight(display, screen) - 1));
  Atom property = XInternAtom(display, "_NET_WORKAREA", True);
  if (property == None) return frame;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Xlib returns format 32 items as an array of long, even where long has 64 bits, so the cast
  // below must stay long.
  if (XGetWindowProperty(display, RootWindow(display, screen), property, 0, 4, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count >= 4) {
    const long* area = reinterpret_cast<const long*>(data);
    // BRect edges are inclusive: x 0, y 27, width 1920, height 1053 gives 0, 27, 1919, 1079.
    if (area[2] > 0 && area[3] > 0)
      frame = BRect(float(area[0]), float(area[1]), float(area[0] + area[2] - 1),
                    float(area[1] + area[3] - 1));
  }
  if (data != nullptr) XFree(data);
  return frame;
}

}  // namespace

DisplayBackend::~DisplayBackend() = default;

DisplayBackend* DisplayBackend::Install(DisplayBackend* backend) {
  return sInstalled.exchange(backend);
}

DisplayBackend* DisplayBackend::Current() {
  DisplayBackend* backend = sInstalled.load();
  if (backend) return backend;
  // Not stored in sInstalled, so a later Install still returns null as the previous backend.
  static HeadlessDisplay sFallback;
  return &sFallback;
}

status_t DisplayBackend::OpenDefault(std::string* error) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == 0) {
    if (error) *error = "no X display: DISPLAY is not set";
    return B_ERROR;
  }
  // Only probe here: the window's thread opens its own connection through FLTK.
  Display* display = XOpenDisplay(name);
  if (display == nullptr) {
    if (error) *error = "no X display: cannot open display " + PrintableText::Quoted(name);
    return B_ERROR;
  }
  // A dense screen says so through the resolution it gives its clients' fonts.
  float scale = FltkDisplay::ScaleForResources(XResourceManagerString(display));
  // Scale and work area must both be read before the close, which also frees the resource string.
  BRect screen = WorkArea(display);
  XCloseDisplay(display);
  static FltkDisplay sScreen;
  sScreen.SetScaleFactor(scale);
  sScreen.SetScreenFrame(screen);
  Install(&sScreen);
  return B_OK;
}
