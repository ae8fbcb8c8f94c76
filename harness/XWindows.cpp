/*
 * Searches the window tree by title, under an error handler that returns to Xlib so a failed
 * request does not end the process. The handler belongs to the whole process, not to one
 * connection, so Open() changes it for other displays too.
 */
#include "harness/XWindows.h"

#include <X11/Xutil.h>

#include <cstdio>

namespace {

int SayAndGoOn(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  char text[160] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  fprintf(stderr, "X error ignored: %s (request %d)\n", text, int(error->request_code));
  return 0;
}

}  // namespace

Display* XWindows::Open(const std::string& name) {
  XSetErrorHandler(SayAndGoOn);
  return XOpenDisplay(name.c_str());
}

Window XWindows::FindByTitle(Display* display, Window parent, const std::string& title,
                             bool viewable) {
  Window root, up, *children = nullptr;
  unsigned int count = 0;
  // A window that has gone since it was listed gives 0, and the search moves on to its siblings.
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; i++) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      XWindowAttributes attributes;
      if (title == name &&
          (!viewable || (XGetWindowAttributes(display, children[i], &attributes) &&
                         attributes.map_state == IsViewable)))
        found = children[i];
      XFree(name);
    }
    // Each child's subtree is searched before its next sibling.
    if (!found) found = FindByTitle(display, children[i], title, viewable);
  }
  if (children) XFree(children);
  return found;
}
