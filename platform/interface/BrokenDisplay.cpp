#include "platform/interface/BrokenDisplay.h"

#include <vector>

// The display's own fields; nothing else uses Xlib's internals.
#include <X11/Xlibint.h>

namespace {

// Room for any one redraw; every display that has broken shares it (only its thread
// writes, and nothing is read from it). Made once, never freed.
constexpr size_t kSinkSize = 1 << 20;
char* TheSink() {
  static char* sink = new char[kSinkSize];
  return sink;
}

// The buffers the displays had before: Xlib made them and would free them when the
// display closes (nothing closes a broken one); kept, so they are not lost.
std::vector<char*>& OwnBuffers() {
  static std::vector<char*>* buffers = new std::vector<char*>;
  return *buffers;
}

}  // namespace

void BrokenDisplay::Sink(Display* display) {
  if (display == nullptr || !(display->flags & XlibDisplayIOError)) return;
  char* sink = TheSink();
  if (display->buffer != sink) {
    OwnBuffers().push_back(display->buffer);
    display->buffer = sink;
  }
  display->bufptr = sink;
  display->bufmax = sink + kSinkSize;
  // No request merges with one left behind.
  display->last_req = sink;
}
