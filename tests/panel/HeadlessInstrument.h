#pragma once
#include <string>
#include <vector>

#include "app/OrloWindow.h"
#include "harness/HeadlessOrlo.h"
#include "panel/OrloView.h"
#include "platform/interface/HeadlessDisplay.h"
#include "tests/support/MessageRecorder.h"

// What the instrument, its clock and its output handled. A base of HeadlessInstrument, so
// that the logs exist before the instrument that writes into them is built.
struct InstrumentLogs {
  MessageRecorder instrumentLog;
  MessageRecorder clockLog;
  MessageRecorder outputLog;
};

// The headless instrument (harness/HeadlessOrlo) as tests watch it: the real instrument,
// clock and output, each logging what it handles, with the real main window and panel on a
// headless display as its view (or with no window, no display and no application at all).
// The test installs the synthesizer and MIDI backends it wants first.
class HeadlessInstrument : public InstrumentLogs, public HeadlessOrlo {
public:
  struct Options {
    bool virtualTime = false;  // install a free-running simulated clock
    bool clockTicks = true;    // false: the clock never ticks (exact message tests)
    float scale = 1;           // 2: a dense screen, drawn at twice the size
    bool panel = true;         // false: the instrument alone
  };

  HeadlessInstrument();
  explicit HeadlessInstrument(const Options& options);

  HeadlessDisplay& Display() { return *HeadlessOrlo::Display(); }

  // Waits until the panel shows the instrument's state (or, without a panel, the
  // instrument has started) and the output has the control knobs' starting values.
  bool WaitReady();
  // Waits until the instrument, and then the window, have handled everything posted to
  // them (what the instrument tells the window included).
  void Settle();
  // Presses and releases the mouse at a window point, waiting for the window each time.
  void Click(BPoint where);
  // Opens the menu field under `where`, chooses `label` (null: dismisses the menu) and
  // returns the labels the menu showed.
  std::vector<std::string> ChooseFromMenu(BPoint where, const char* label);
  // Presses the knob at `where` (a point inside it, which sets its angle), waits until
  // the output or clock log shows `what` with "data" = `value`, and releases it.
  bool TurnKnob(BPoint where, MessageRecorder& log, uint32 what, int32 value);
  // Sends a message to the panel view through its window, as the instrument does.
  void PostToPanel(const BMessage& message);

private:
  static HeadlessOrlo::Options Made(HeadlessInstrument* self, const Options& options);
  int64 fSettles = 0;
};
