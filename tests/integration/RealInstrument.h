#pragma once
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/interface/Point.h"
#include "harness/XvfbServer.h"
#include "harness/JackInspector.h"
#include "harness/JackRecorder.h"
#include "harness/JackServer.h"
#include "harness/OrloProgram.h"

typedef struct _XDisplay Display;

// The real program as a musician runs it: in a real X window (a private Xvfb), with a
// private JACK dummy server and a MIDI recorder, driven by clicks and keys from xdotool.
class RealInstrument {
public:
  RealInstrument();
  // Kills what still runs and removes the private directory.
  ~RealInstrument();
  RealInstrument(const RealInstrument&) = delete;
  RealInstrument& operator=(const RealInstrument&) = delete;

  // Starts the servers, the recorder (unless `withJack` is false: no server at first)
  // and the program; waits for its window and, with JACK, its MIDI port.
  bool Start(bool withJack = true);

  // Presses and releases the first button at a window point.
  void Click(BPoint where);
  // Turns the wheel one notch away from the user at a window point (a knob's next value:
  // unlike a click, it does not depend on the button still being down when the knob looks).
  void WheelUp(BPoint where);
  // Opens the menu field at `where` and types `keys` (xdotool key names) into its pop-up.
  bool Choose(BPoint where, const std::string& keys);
  // Connects the port to the recorder through the Midi Connection menu.
  bool ChooseRecorder();
  // Row A plays on the MIDI port, every step has a note and the duty is 127, so a note is
  // held nearly all the time; then Start. True once notes arrive at the recorder.
  bool PlayHeldNotes();

  // The program's exit status (128 + signal when killed by one), or -1 after the timeout.
  int Wait(int seconds);
  void Signal(int signal);
  // Asks the window to close as the window manager does for its close box, and answers
  // "Don't Save" when it asks about unsaved changes.
  void CloseBox();
  // Only asks the window to close, as the close box does.
  void RequestClose();
  // Presses `keys` (xdotool key names) in the program's window.
  void Keys(const std::string& keys);
  // Waits for a window titled `title` (a question's is "orlo", a file chooser's its title),
  // presses `keys` in it and waits until it has gone; false when none appeared or it stayed.
  bool AnswerDialog(const std::string& title, const std::string& keys);
  // Ends the X server under the program.
  void KillDisplay();

  pid_t Pid() const { return fProgram.Pid(); }
  std::string Title() const { return fProgram.Title(); }
  std::string PortName() const;  // "client:port" of the program's MIDI output
  const std::string& RuntimeDir() const { return fRuntimeDir; }
  bool SocketFileLeft() const;
  // What the program has written on standard error, and how often it has said `text`.
  std::string Said() const;
  int Lines(const std::string& text) const;

  XvfbServer& Xvfb() { return fXvfb; }
  JackServer& Jack() { return fJack; }
  JackRecorder& Recorder() { return *fRecorder; }
  JackInspector& Inspector() { return fInspector; }
  // Opens the recorder and the inspector on the server (after a restart).
  bool OpenJackClients();

  // The notes (channel, key) still sounding at the recorder, with how many note-ons of each
  // no note-off has ended; and how many note-ons and note-offs it has had.
  std::map<std::pair<int, int>, int> Unbalanced(size_t* noteOns = nullptr,
                                                size_t* noteOffs = nullptr) const;
  size_t NoteOns() const;

private:
  bool Xdotool(const std::string& arguments) const;
  bool MenuOpen() const;

  XvfbServer fXvfb;
  JackServer fJack;
  OrloProgram fProgram{ORLO_BINARY};
  std::unique_ptr<JackRecorder> fRecorder;
  JackInspector fInspector;
  std::string fRuntimeDir;
  Display* fX = nullptr;
  unsigned long fWindow = 0;
};
