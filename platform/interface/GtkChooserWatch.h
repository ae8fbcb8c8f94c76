#pragma once

// FLTK shows its file chooser through GTK where GTK is installed (it loads the library
// itself, on the first chooser). GTK's dialog then runs GTK's own event loop on the
// window's thread, which watches nothing of FLTK's, and GTK's first start puts in an X
// I/O error handler of its own that ends the process at once when the display goes.
//
// A watch lives on the window's thread while one chooser is open. When `end` (a
// descriptor that stays readable once the program is ending or the display has gone)
// becomes readable, it answers every dialog of GTK's with Cancel, and again every little
// while until the watch ends, so that the chooser returns as dismissed. When `gone()` says
// the display has gone, a chooser still being mapped would wait for its map for ever: the
// watch hands it that map first. Once GTK has started, whenever it answers, and when the
// watch ends, it calls `keep(gdkDisplay)` (GTK's X connection; null before GTK has opened
// one), which is to put the process's own X I/O error handling back and keep a broken
// connection harmless. Without GTK loaded it does nothing.
class GtkChooserWatch {
public:
  using Keep = void (*)(void* gdkDisplay);
  using Gone = bool (*)();

  GtkChooserWatch(int end, Keep keep, Gone gone);
  ~GtkChooserWatch();
  GtkChooserWatch(const GtkChooserWatch&) = delete;
  GtkChooserWatch& operator=(const GtkChooserWatch&) = delete;

private:
  struct Library;
  static int EndReadable(int fd, unsigned condition, void* data);
  static int Again(void* data);
  static int Started(void* data);
  void Answer();
  void KeepHandlers();

  const Library* fLibrary;
  Keep fKeep;
  Gone fGone;
  unsigned fEndSource = 0;
  unsigned fAgainSource = 0;
  unsigned fStartSource = 0;
};
