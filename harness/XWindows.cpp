#include "harness/XWindows.h"

#include <X11/Xutil.h>

Window XWindows::FindByTitle(Display* display, Window parent, const std::string& title) {
  Window root, up, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; i++) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
    if (!found) found = FindByTitle(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}
