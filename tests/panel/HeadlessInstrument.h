#pragma once
#include <string>

#include "platform/interface/HeadlessDisplay.h"
#include "tests/support/MessageRecorder.h"
#include "tests/panel/ProbeWindow.h"

class BApplication;
class VirtualTimeSource;

// The whole instrument in the test's process, with no screen: the real panel, clock and
// note output in the real main window on a headless display. The clock and the output log
// what they handle. The test installs the synthesizer and MIDI backends it wants first.
//
// Each running copy finds the others through a per-user directory; the instrument gets a
// private one so that copies run by other tests are not listed.
class HeadlessInstrument {
public:
  struct Options {
    bool virtualTime = false;  // install a free-running simulated clock
    bool clockTicks = true;    // false: the clock never ticks (exact message tests)
    float scale = 1;           // 2: a dense screen, drawn at twice the size
  };

  HeadlessInstrument();
  explicit HeadlessInstrument(const Options& options);
  // Closes the window as a user does and runs the application until it quits.
  ~HeadlessInstrument();

  HeadlessDisplay& Display() { return *fDisplay; }
  ProbeWindow* Window() const { return fWindow; }
  ProbeView* Panel() const { return fWindow->Panel(); }
  BApplication* App() const { return fApp; }
  static VirtualTimeSource* VirtualTime();

  MessageRecorder clockLog;
  MessageRecorder outputLog;

  // Waits until the window has handled everything posted to it.
  void Settle();
  // Presses and releases the mouse at a window point, waiting for the window each time.
  void Click(BPoint where);
  // Opens the menu field under `where`, chooses `label` (null: dismisses the menu) and
  // returns the labels the menu showed.
  std::vector<std::string> ChooseFromMenu(BPoint where, const char* label);
  // Presses the knob at `where` (a point inside it, which sets its angle), waits until
  // the output or clock log shows `what` with "data" = `value`, and releases it.
  bool TurnKnob(BPoint where, MessageRecorder& log, uint32 what, int32 value);
  // Sends a message to the panel view through its window, as the clock does.
  void PostToPanel(const BMessage& message);

  // Ends the instrument now (as closing the window does, or, `byApplication`, as a quit
  // request to the application does) and runs the application until it quits; returns
  // how long the quit took in system time.
  bigtime_t Close(bool byApplication = false);
  // The system time at which Close() asked the window to close.
  bigtime_t ClosedAt() const { return fClosedAt; }

  // The private directory of running copies.
  const std::string& RuntimeDir() const { return fRuntimeDir; }

private:
  void Start(const Options& options);

  HeadlessDisplay* fDisplay = nullptr;
  BApplication* fApp = nullptr;
  ProbeWindow* fWindow = nullptr;
  std::string fRuntimeDir;
  bool fClosed = false;
  bigtime_t fClosedAt = 0;
};
