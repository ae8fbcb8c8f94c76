#pragma once
#include <X11/Xlib.h>

#include <string>

// Finds windows on an X display by their titles.
class XWindows {
public:
  // The first window below `parent` (searched depth first) titled `title`, or 0.
  static Window FindByTitle(Display* display, Window parent, const std::string& title);
};
