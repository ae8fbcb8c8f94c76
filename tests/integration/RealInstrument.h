#pragma once
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/interface/Point.h"
#include "harness/XvfbServer.h"
#include "harness/JackInspector.h"
#include "harness/JackRecorder.h"
#include "harness/JackServer.h"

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

  // What the program is started with besides the test's own environment (call before
  // Start): arguments after the program's name, and variables set or replaced.
  void AddArgument(const std::string& argument) { fArguments.push_back(argument); }
  void SetEnvironment(const std::string& name, const std::string& value);

  // Starts the servers, the recorder (unless `withJack` is false: no server at first)
  // and the program; waits for its window and, with JACK, its MIDI port.
  bool Start(bool withJack = true);

  // Presses and releases the first button at a window point.
  void Click(BPoint where);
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
  // Only asks, as the close box does, and answers nothing; another window (a dialog) when
  // one is given.
  void AskToClose(unsigned long window = 0);
  // Types `keys` (xdotool key names, "ctrl+s") into the program's window, or another.
  bool Keys(const std::string& keys) { return KeysTo(fWindow, keys); }
  bool KeysTo(unsigned long window, const std::string& keys);
  // Waits for a window titled `title` to be on the screen (a dialog: the program's
  // questions and error boxes are titled "orlo"); 0 when none comes or the program has
  // ended. WaitForNoWindow waits until none such is on the screen.
  unsigned long WaitForWindow(const std::string& title, int ms = 5000);
  bool WaitForNoWindow(const std::string& title, int ms = 5000);
  // Opens the menu field at `where` and leaves its pop-up open.
  bool OpenMenu(BPoint where);
  // Ends the X server under the program.
  void KillDisplay();

  pid_t Pid() const { return fPid; }
  std::string Title() const;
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
  bool Ended() const;
  unsigned long ShownWindow(const std::string& title) const;

  XvfbServer fXvfb;
  JackServer fJack;
  std::unique_ptr<JackRecorder> fRecorder;
  JackInspector fInspector;
  std::string fRuntimeDir;
  Display* fX = nullptr;
  unsigned long fWindow = 0;
  pid_t fPid = -1;
  std::vector<std::string> fArguments;
  std::vector<std::pair<std::string, std::string>> fEnvironment;
};
