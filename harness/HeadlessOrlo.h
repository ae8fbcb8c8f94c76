#pragma once
#include <string>

#include "platform/kernel/OS.h"

class BLooper;
class BMessage;
class OrloApp;

// The whole instrument in this process with no screen: the real application, window,
// panel, step clock and note output on a headless display, with whatever synthesizer and
// MIDI backends the caller installed first. It is played by posting what the panel's
// controls post. Each one gets a private directory of running copies, so other copies on
// the machine are not linked to it.
class HeadlessOrlo {
public:
  HeadlessOrlo();
  // Closes the window and runs the application until it has quit.
  ~HeadlessOrlo();
  HeadlessOrlo(const HeadlessOrlo&) = delete;
  HeadlessOrlo& operator=(const HeadlessOrlo&) = delete;

  // The controls, as the panel sends them.
  void Tempo(int32 value);
  void Duty(int32 value);
  void Mode(int32 mode);  // 0 Step, 1 Single, 2 Repeat
  void Knob(int16 row, int16 step, int32 value);
  // inst: a row mode (codes/RowMode.h): a GM program 0..127, kModePercussion, kModeMidiOut, ...
  void Instrument(int16 row, int16 inst);
  void MidiOut(const std::string& input);
  void Reverb(int16 mode);
  void StartStop();

  // The length of a step at a tempo value, in microseconds.
  static bigtime_t StepLength(int32 tempo);

  BLooper* Clock() const;
  BLooper* Output() const;
  // The JACK name ("client:port") of its MIDI port.
  std::string PortName() const;

private:
  void ToClock(BMessage& message);
  void ToOutput(BMessage& message);

  OrloApp* fApp = nullptr;
  std::string fRuntimeDir;
};
