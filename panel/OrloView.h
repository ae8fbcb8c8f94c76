#pragma once
#include <vector>

#include "platform/interface/View.h"

class TTimer;
class TOutput;
class TVolumenob;
class TSelectnob;
class TLamp;
class TButton;
class TReadoutView;
class BMenuField;
class TFileLabel;
class TMenuField;

// The front panel: the one view of the main window. It creates the note output when it is
// made and, when the window attaches it, the step clock and every control, wires each
// control to the looper that takes its messages, sets the starting values and starts the
// clock. Afterwards it shows the running step, the marked last step, the clock pulse and
// whether a run is going (the Start/Stop button lit).
//
// While the user turns a knob its value shows in the panel's readout (TReadoutView), which
// the panel tells where its labels and controls lie.
class OrloView : public BView {
public:
  static constexpr int32 kSteps = 16;

  // `endpoint` names the output's MIDI endpoint (null: the title).
  OrloView(BRect frame, const char* title, const char* endpoint = nullptr);

  void MessageReceived(BMessage* message) override;
  void AttachedToWindow() override;
  void Draw(BRect updateRect) override;

  // The value readout.
  TReadoutView* Readout() const { return fReadout; }
  // Where the panel's labels lie, in its coordinates, a pixel round each text.
  std::vector<BRect> LabelFrames() const;
  // Whether the panel shows a run going.
  bool ShowsRun() const;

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
  // The pattern file's name, in the Midi Connection box.
  TFileLabel* filelabel = nullptr;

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

  void BuildReadout();

  BMenuField* fRowCField = nullptr;
  TButton* fStartButton = nullptr;
  TReadoutView* fReadout = nullptr;
  TMenuField* fLinkFields[3] = {};  // Start Trigger, End Trigger, Clock Out
};
