#pragma once
#include "platform/interface/View.h"

class TTimer;
class TOutput;
class TVolumenob;
class TSelectnob;
class TLamp;
class Tparrot;
class BMenuField;

// The front panel: the one view of the main window. It creates the note output when it is
// made and, when the window attaches it, the step clock and every control, wires each
// control to the looper that takes its messages, sets the starting values and starts the
// clock. Afterwards it shows the running step, the marked last step and the clock pulse.
//
// While the user turns a knob the panel shows its value in a small readout next to it,
// drawn over the panel in a place where no lamp or knob lies, until about a second after
// the last turn.
class OrloView : public BView {
public:
  static constexpr int32 kSteps = 16;
  // How long a readout stays after the last turn.
  static constexpr bigtime_t kReadoutHold = 1000000;  // microseconds

  OrloView(BRect frame, const char* title);

  void MessageReceived(BMessage* message) override;
  void AttachedToWindow() override;
  void DetachedFromWindow() override;
  void Draw(BRect updateRect) override;

  // The readout on show, in the panel's coordinates (invalid when none), and its text.
  BRect ReadoutFrame() const { return fReadoutFrame; }
  const char* ReadoutText() const { return fReadoutText; }

  // The two worker loopers; the window routes commands and quit requests to them.
  TTimer* timer = nullptr;
  TOutput* output = nullptr;

  TVolumenob* tempoknob = nullptr;
  TSelectnob* modeknob = nullptr;
  TVolumenob* knobA[kSteps] = {};
  TVolumenob* knobB[kSteps] = {};
  TVolumenob* knobC[kSteps] = {};
  TVolumenob* ctrlknobA = nullptr;
  TVolumenob* ctrlknobB = nullptr;
  TVolumenob* dutyknob = nullptr;
  TLamp* clocklamp = nullptr;
  TLamp* steplamp[kSteps] = {};

  int32 litstep = 0;
  int32 markstep = 0;

protected:
  // Makes the step clock during the attach. Tests override it to watch what reaches the
  // clock; the panel itself always makes a plain TTimer.
  virtual TTimer* NewTimer(int32 tempo, int32 duty);

private:
  void BuildStepColumn(int32 step);
  void BuildBoxes();
  void ShowUnlit(int32 step);
  static bool IsStep(int32 step) { return step >= 0 && step < kSteps; }

  void ShowReadout(const BMessage* message);
  void CheckReadout();
  void HideReadout();
  void DrawReadout();
  // Whether row C's menu gives its knobs a velocity or clock role (plain numbers).
  bool RowCIsNumeric() const;

  BMenuField* fRowCField = nullptr;
  Tparrot* fReadoutEcho = nullptr;  // brings MSG_READOUT_CHECK back every 20 ms
  bool fReadoutCheckPending = false;
  bool fReadoutHeld = false;        // the mouse still holds the knob: the readout stays
  bigtime_t fReadoutUntil = 0;
  BRect fReadoutFrame;
  char fReadoutText[32] = {};
};
