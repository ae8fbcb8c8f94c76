#include "platform/interface/DisplayBackend.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>

#include "platform/interface/FltkDisplay.h"
#include "platform/interface/HeadlessDisplay.h"

namespace {
std::atomic<DisplayBackend*> sInstalled{nullptr};
}  // namespace

DisplayBackend::~DisplayBackend() = default;

DisplayBackend* DisplayBackend::Install(DisplayBackend* backend) {
  return sInstalled.exchange(backend);
}

DisplayBackend* DisplayBackend::Current() {
  DisplayBackend* backend = sInstalled.load();
  if (backend) return backend;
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
    if (error) *error = std::string("no X display: cannot open display \"") + name + "\"";
    return B_ERROR;
  }
  // A dense screen says so through the resolution it gives its clients' fonts.
  float scale = FltkDisplay::ScaleForResources(XResourceManagerString(display));
  XCloseDisplay(display);
  static FltkDisplay sScreen;
  sScreen.SetScaleFactor(scale);
  Install(&sScreen);
  return B_OK;
}
