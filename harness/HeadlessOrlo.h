#pragma once
#include <functional>
#include <string>

#include "instrument/TInstrument.h"
#include "platform/kernel/OS.h"

class BApplication;
class BMessage;
class HeadlessDisplay;
class OrloView;
class OrloWindow;
class VirtualTimeSource;

// The whole instrument in this process: the real instrument (TInstrument: its state, step
// clock and note output) with whatever synthesizer and MIDI backends the caller installed
// first. Alone it needs no window, no display and no application; played by posting it the
// commands a view posts (codes/Commands.h), or opening a pattern file as the window does.
// With `panel` it is also a view's: an application, the real main window and panel on a
// headless display, the window owning the instrument as the program's does. Each one gets a
// private directory of running copies, so other copies on the machine are not linked to it.
//
// Tests and benchmarks share it; tests/panel/HeadlessInstrument adds what tests watch.
class HeadlessOrlo {
public:
  struct Options {
    bool panel = false;        // the main window and panel on a headless display
    float scale = 1;           // that display's scale (2: a dense screen)
    // A simulated clock (VirtualTimeSource), installed for the whole process at the first
    // instrument that asks for it.
    bool virtualTime = false;
    TInstrument::Parts parts;  // how the instrument makes its loopers
    // Makes the instrument (null: a plain TInstrument made with `parts`).
    std::function<TInstrument*(const char* endpoint, const TInstrument::Parts& parts)> make;
  };

  HeadlessOrlo();
  explicit HeadlessOrlo(const Options& options);
  // Ends the instrument (closing the window first, when there is one) and waits.
  virtual ~HeadlessOrlo();
  HeadlessOrlo(const HeadlessOrlo&) = delete;
  HeadlessOrlo& operator=(const HeadlessOrlo&) = delete;

  // The commands, as the panel sends them.
  void Tempo(int32 value);
  void Duty(int32 value);
  void Mode(int32 mode);  // 0 Step, 1 Single, 2 Repeat
  void Knob(int16 row, int16 step, int32 value);
  // inst: a row mode (codes/RowMode.h): a GM program 0..127, kModePercussion, kModeMidiOut, ...
  void Instrument(int16 row, int16 inst);
  void MidiOut(const std::string& input);
  void Reverb(int16 mode);
  void StartStop();
  void Post(const BMessage& message);
  // Reads a pattern file and opens it in the instrument, as the window's Ctrl+O does; false
  // with `error` set (the instrument unchanged) when the file is no pattern.
  bool Open(const std::string& path, std::string* error);

  // The length of a step at a tempo value, in microseconds.
  static bigtime_t StepLength(int32 tempo);
  // The simulated clock the instruments of this process share.
  static VirtualTimeSource* VirtualTime();

  // Null once the instrument has ended.
  TInstrument* Instrument() const { return fInstrument; }
  BLooper* Clock() const;
  BLooper* Output() const;
  // The name its MIDI endpoint and JACK client are given, and the JACK name
  // ("client:port") of its MIDI port.
  const std::string& Title() const { return fTitle; }
  std::string PortName() const;

  // With the panel (null without).
  BApplication* App() const { return fApp; }
  OrloWindow* Window() const { return fWindow; }
  OrloView* Panel() const;
  HeadlessDisplay* Display() const { return fDisplay; }

  // Ends the instrument now: closes the window as a user does (or, `byApplication`, as a
  // quit request to the application does) and runs the application until it quits; without
  // a panel, quits the instrument. Returns how long that took in system time.
  bigtime_t Close(bool byApplication = false);
  // The system time at which Close() asked the window (or the instrument) to end.
  bigtime_t ClosedAt() const { return fClosedAt; }

  // The private directory of running copies.
  const std::string& RuntimeDir() const { return fRuntimeDir; }

private:
  TInstrument* fInstrument = nullptr;
  BMessenger fToInstrument;
  BApplication* fApp = nullptr;
  OrloWindow* fWindow = nullptr;
  HeadlessDisplay* fDisplay = nullptr;
  std::string fTitle;
  std::string fRuntimeDir;
  bool fClosed = false;
  bigtime_t fClosedAt = 0;
};
