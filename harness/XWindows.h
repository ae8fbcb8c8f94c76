#pragma once
#include <X11/Xlib.h>

#include <string>

// Finds windows on an X display by their titles.
class XWindows {
public:
  // Opens a connection to `name` (":N") for looking at other programs' windows. A window
  // can go between being listed and being asked about (a menu closing), so the connection
  // says so and goes on instead of ending the process, as Xlib's default would on any error
  // (a window that has gone is passed over in silence). Null when it cannot connect.
  static Display* Open(const std::string& name);
  // The first window below `parent` (searched depth first) titled `title`, or 0; with
  // `viewable`, the first of them that is mapped and shown (GTK, for one, keeps an unmapped
  // window titled as the program).
  static Window FindByTitle(Display* display, Window parent, const std::string& title,
                            bool viewable = false);
};
