#pragma once
#include "codes/ControlRole.h"
#include "codes/RowMode.h"
#include "platform/app/Looper.h"
#include "platform/app/Messenger.h"
#include "output/TSyncOutput.h"
#include "platform/midi/MidiSynth.h"

class BMidiConsumer;
class BMidiLocalProducer;

// The note output looper: holds every step knob's value and plays the rows of a step on
// the built-in synthesizer or on the published MIDI endpoint, as the clock and the instrument
// tell it. Everything runs on its own thread, one message at a time.
//
// Rows are 1 (A), 2 (B), 3 (C); steps 0..15. The arrays are indexed by row number.
class TOutput : public BLooper {
public:
  // `view` is the instrument (not used further); `title` the window's title ("Q # <pid>"), which
  // with " output" names the endpoint.
  TOutput(BHandler* view, const char* title);
  // Withdraws the endpoint if the looper ends without its quit hook.
  ~TOutput() override;

  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;

  void HandleData(int row, int step, int value);
  // The step clock, which receives the tempo offsets. Set once, before the clock ticks.
  void SetTarget(BLooper* looper);
  // The instrument, told "runs" when the clock starts and ends a run (it tells every view).
  // Set once, before the clock ticks.
  void SetPanel(BHandler* view);

  // Read-only views of the state, for tests: read them on the looper's thread, or while it
  // handles nothing.
  int32 StepValue(int row, int step) const { return stepvalue[row][step]; }
  int32 PreviewNote() const { return previewnote; }
  int32 HeldRoute(int row) const { return heldroute[row]; }
  bool Running() const { return running; }
  int32 RowMode(int row) const { return rowmode[row]; }
  int32 CtrlRole(int row) const { return ctrlrole[row]; }
  BMidiConsumer* Consumer() const { return consumer; }
  BMidiLocalProducer* Producer() const { return producer; }
  BLooper* Target() const { return target; }

  static constexpr int kRows = 3;
  static constexpr int kSteps = 16;

private:
  // How a note was started (heldroute): nothing, the synthesizer on the row's channel, the
  // synthesizer's percussion channel, or the endpoint on the row's channel.
  enum : int32 { kRouteNone = 0, kRouteSynth = 1, kRoutePercussion = -10, kRouteMidiOut = -127 };

  static bool ValidRow(int row) { return row >= 1 && row <= kRows; }
  static bool ValidStep(int step) { return step >= 0 && step < kSteps; }
  static int32 RouteOf(int32 mode);
  static uint32 Now();

  void StepNoteOn(int step);
  void StepNoteOff();
  void EndPreview();
  void SilencePreview();
  void SetControlValue(int row, int32 value);
  void SetControlRole(int row, int32 role);
  void SetRowMode(int row, int32 mode);
  void Connect(const char* name);
  // Disconnects the endpoint from the input it is connected to and lets the input go.
  void ReleaseConsumer();
  // Releases the input, then unregisters and releases the endpoint.
  void WithdrawEndpoint();
  void Stop();
  void PostTempoOffset(int32 offset);
  void PostRunState(bool running);
  void SilenceSounding(int row);
  void NoteOnBy(int32 route, int row, int32 note, int32 velocity);
  void NoteOffBy(int32 route, int row, int32 note);
  void Bend(int row);

  BMidiConsumer* consumer;
  BMidiLocalProducer* producer;
  BMidiSynth synth;
  BLooper* target;
  // The clock, reached by messenger: it ends before this looper when the instrument quits.
  BMessenger fTarget;
  BMessenger fPanel;
  int32 stepvalue[kRows + 1][kSteps];
  int32 previewnote;
  int32 heldnote[kRows + 1];
  bool running;
  // Between "ptbg" and "pten": step values are taken without sounding a preview.
  bool settingpattern = false;
  int32 rowvelocity[kRows];  // rows 1 and 2
  int32 rowmode[kRows + 1];
  int32 ctrlrole[kRows + 1];
  int32 heldroute[kRows + 1];
  int32 ctrlvalue[kRows + 1];
  // The step note each row has started and nothing has silenced yet (route and note), so
  // that a gate that never closes cannot leave it sounding for ever.
  int32 soundingroute[kRows + 1] = {};
  int32 soundingnote[kRows + 1] = {};
  // Where the preview note (previewnote, the key last previewed) sounds while it sounds
  // (route and row; kRouteNone once it has ended), so that it ends there, on its own key.
  int32 previewroute = kRouteNone;
  int32 previewrow = 0;
  // MIDI clock and the JACK transport.
  TSyncOutput fSync;
};
