#pragma once
#include <FL/Fl_Window.H>

// A question or a notice in a window of its own, drawn at the panel's scale (FLTK's own
// fl_choice and fl_alert draw at the normal size only), laid out as they lay theirs out: an
// icon ('?' or '!') beside the message, wrapped, and up to three buttons from the right:
// the first (which Escape and the close box choose), the second (which Return chooses;
// it has the focus) and the third. Any of them may be missing. As in theirs, Tab moves
// the focus to the button on the right, Shift+Tab to the one on the left, and Space presses it.
//
// Modal: FLTK's loop goes on serving everything else until a button is chosen or the
// window is closed. Only the window's thread (the one that runs FLTK) makes and runs it.
class FltkDialog : public Fl_Window {
public:
  FltkDialog(float scale, const char* title, char icon, const char* message, const char* first,
             const char* second, const char* third);
  ~FltkDialog() override;

  // Shows the dialog centred over `over` (x, y, width, height on the screen) and waits: the
  // button chosen (0, 1 or 2), 0 when the window was closed.
  int Run(int overX, int overY, int overWidth, int overHeight);

private:
  static void Chosen(Fl_Widget* button, void* index);
  static void Closed(Fl_Widget* window, void*);

  int fChosen = 0;
};
