#pragma once
#include <map>
#include <vector>

#include "platform/app/Message.h"

#include "platform/app/Messenger.h"
#include "panel/TTapTempo.h"
#include "platform/interface/View.h"

class BMenuField;
class BLooper;
class TButton;
class TFileLabel;
class TInstrument;
class TInstrumentState;
class TLamp;
class TMenuField;
class TReadoutView;
class TSelectnob;
class TVolumenob;

// The front panel: the one view of the main window, and a view of the instrument
// (instrument/TInstrument). It holds no music of its own. Each control's command goes
// through the panel (the knobs and lamps send theirs to it, the window hands it the menus'
// and buttons') to the instrument, signed and numbered as this panel's; the instrument's
// notices move the controls (a knob shown at a value sends nothing), and its displays light
// the step lamps, the clock lamp and the Start/Stop button. A notice of the panel's own
// command is not sent back to it, so a knob being dragged is never moved back; and when the
// instrument's whole state arrives, the controls the panel changed after that state was
// taken keep showing the panel's own values, which the instrument applies next.
//
// While the user turns a knob its value shows in the panel's readout (TReadoutView), which
// the panel tells where its labels and controls lie.
class OrloView : public BView {
public:
  // `instrument` is running and outlives the panel's attachment to its window.
  OrloView(BRect frame, TInstrument* instrument);

  void MessageReceived(BMessage* message) override;
  void AttachedToWindow() override;
  void DetachedFromWindow() override;
  void Draw(BRect updateRect) override;
  // The panel's keys, for the tempo: "t" taps it (one tap a beat); a number typed (digits
  // and a point) and Return sets it exactly, Escape drops what was typed. They come to the
  // panel from the button last clicked, or the panel itself, which has the keys first.
  void KeyDown(const char* bytes, int32 numBytes) override;

  // Sends a command of the panel's to the instrument, signed and numbered.
  void Command(const BMessage& command);

  // The value readout.
  TReadoutView* Readout() const { return fReadout; }
  // Where the panel's labels lie, in its coordinates, a pixel round each text.
  std::vector<BRect> LabelFrames() const;
  // Whether the panel shows a run going.
  bool ShowsRun() const;

  // The controls (read them on the window's thread). Rows 1 (A) to 3 (C), steps 0 to 15.
  TVolumenob* StepKnob(int row, int step) const;
  TVolumenob* TempoKnob() const { return fTempoKnob; }
  // The exact tempo shown (micro-BPM; 0: the tempo knob's).
  int64 ExactTempo() const { return fExact; }
  TVolumenob* DutyKnob() const { return fDutyKnob; }
  TSelectnob* ModeKnob() const { return fModeKnob; }
  // The control knob of row A or B.
  TVolumenob* ControlKnob(int row) const;
  TLamp* StepLamp(int step) const { return fStepLamps[step]; }
  TLamp* ClockLamp() const { return fClockLamp; }
  // The pattern file's name, in the Midi Connection box.
  TFileLabel* FileLabel() const { return fFileLabel; }
  // The lit step lamp and the marked last step.
  int32 LitStep() const { return fLitStep; }
  int32 MarkedStep() const { return fMarkStep; }

private:
  static constexpr int32 kSteps = 16;

  void BuildStepColumn(int32 step);
  void BuildBoxes();
  void BuildReadout();
  void ShowUnlit(int32 step);
  void MarkLastStep(int32 step);
  // Shows one command as the instrument applied it, or its whole state.
  void Show(const BMessage& command);
  void ShowKnob(TVolumenob* knob, int32 value);
  void ShowState(const TInstrumentState& state);
  // A Shift-drag of the tempo knob, `pixels` up since the press: a tenth of a beat per
  // minute a pixel from the tempo played at the press.
  void FineTempo(int32 pixels);
  // The tempo played now, to a tenth of a beat per minute (micro-BPM).
  int64 TempoPlayed() const;
  void SetExact(int64 microBpm);
  void ShowTempo(bool held);
  BMenuField* Field(const char* name) const;

  struct Sent {
    int64 number;
    BMessage command;
  };

  BMessenger fToInstrument;
  // The panel's commands, numbered from 1, and the last one of each control (by code, row
  // and step) since the instrument's last whole state.
  int64 fCommands = 0;
  std::map<uint64, Sent> fSent;

  TVolumenob* fTempoKnob = nullptr;
  TSelectnob* fModeKnob = nullptr;
  TVolumenob* fStepKnobs[3][kSteps] = {};
  TVolumenob* fControlKnobs[2] = {};
  TVolumenob* fDutyKnob = nullptr;
  TLamp* fClockLamp = nullptr;
  TLamp* fStepLamps[kSteps] = {};
  TFileLabel* fFileLabel = nullptr;
  int32 fLitStep = 0;
  int32 fMarkStep = 0;

  BMenuField* fRowCField = nullptr;
  TButton* fStartButton = nullptr;
  TReadoutView* fReadout = nullptr;
  TMenuField* fLinkFields[3] = {};  // Start Trigger, End Trigger, Clock Out

  // The exact tempo shown, a Shift-drag's start, the taps and what is typed.
  int64 fExact = 0;
  bool fFineDrag = false;
  int64 fFineFrom = 0;
  TTapTempo fTaps;
  std::string fTyped;
};
