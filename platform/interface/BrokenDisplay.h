#pragma once

typedef struct _XDisplay Display;

// Xlib on a connection to the X server that has broken, once its I/O error handler has
// returned: replies fail and nothing more is sent, so FLTK's loops and GTK's (a dialog's,
// the file chooser's) can run on until they have closed. But requests are still built in
// the display's output buffer, which is never emptied again: once it is full, and at once
// if the connection broke while Xlib had lent its socket to XCB (the buffer then has no
// room at all), Xlib gives each new request no place, and its caller writes through a
// null pointer. GTK draws enough to fill it within one redraw.
class BrokenDisplay {
public:
  // Points the output of `display`, if its connection has broken, at a sink of ample room
  // and empties it, so that whatever is still drawn or taken down is dropped in silence.
  // Does nothing while the connection is whole. Called from the I/O error handler (or its
  // exit handler), and between two turns of a loop that may still draw, on the display's
  // thread.
  static void Sink(Display* display);
};
