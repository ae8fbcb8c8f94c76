/*
 * Builds the real application on a display without a screen and plays it through messages. Tempo,
 * duty, mode and start go to the clock's looper; knobs, instruments, MIDI output and reverb go to
 * the output's looper. The control methods only post, so they return without waiting for the
 * change to take effect.
 */
#include "harness/HeadlessOrlo.h"

#include <stdlib.h>

#include <filesystem>

#include "codes/MessageCodes.h"
#include "app/OrloApp.h"
#include "app/OrloWindow.h"
#include "clock/StepLength.h"
#include "clock/TTimer.h"
#include "output/TOutput.h"
#include "panel/OrloView.h"
#include "platform/interface/HeadlessDisplay.h"

namespace {

// Loopers may reach the display until they end, so it is made once and never destroyed.
void InstallDisplay() {
  // The static is set up on the first call only, so later instances install the same display
  // again.
  static HeadlessDisplay* display = new HeadlessDisplay();
  DisplayBackend::Install(display);
}

}  // namespace

HeadlessOrlo::HeadlessOrlo() {
  InstallDisplay();
  // mkdtemp writes the final name over the X characters, so this has to be a writable array.
  char dir[] = "/tmp/orlo-bench-XXXXXX";
  if (mkdtemp(dir) != nullptr) {
    fRuntimeDir = dir;
    // Set before the application is created, so that it starts with the private directory. The
    // variable belongs to the whole process and is not restored by the destructor.
    setenv("XDG_RUNTIME_DIR", dir, 1);
  }
  fApp = new OrloApp();
}

HeadlessOrlo::~HeadlessOrlo() {
  // The quit request is queued before Run, because Run does not return until the application
  // quits, and nothing after it could send the request.
  fApp->window->PostMessage(B_QUIT_REQUESTED);
  fApp->Run();
  snooze(50'000);  // the window ends right after it has asked the application to quit
  delete fApp;
  if (!fRuntimeDir.empty()) {
    // The directory goes last, once the application is deleted. The error code form of remove_all
    // keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(fRuntimeDir, ignored);
  }
}

BLooper* HeadlessOrlo::Clock() const { return fApp->window->view->timer; }
BLooper* HeadlessOrlo::Output() const { return fApp->window->view->output; }

// The title serves as the client name and again within the port name: a title of "X" gives "X:X
// output".
std::string HeadlessOrlo::PortName() const {
  const std::string title = fApp->window->Title();
  return title + ":" + title + " output";
}

void HeadlessOrlo::ToClock(BMessage& message) { Clock()->PostMessage(&message); }
void HeadlessOrlo::ToOutput(BMessage& message) { Output()->PostMessage(&message); }

void HeadlessOrlo::Tempo(int32 value) {
  BMessage message(MSG_TEMPO);
  message.AddInt32(FIELD_DATA, value);
  ToClock(message);
}

void HeadlessOrlo::Duty(int32 value) {
  BMessage message(MSG_DUTY);
  message.AddInt32(FIELD_DATA, value);
  ToClock(message);
}

void HeadlessOrlo::Mode(int32 mode) {
  BMessage message(MSG_SELECT);
  message.AddInt32(FIELD_DATA, mode);
  ToClock(message);
}

// Message fields are typed: row and step travel as int16 and the value as int32, and a receiver
// has to look them up with the same types.
void HeadlessOrlo::Knob(int16 row, int16 step, int32 value) {
  BMessage message(MSG_VOLUME);
  message.AddInt16(FIELD_ROW, row);
  message.AddInt16(FIELD_STEP, step);
  message.AddInt32(FIELD_DATA, value);
  ToOutput(message);
}

void HeadlessOrlo::Instrument(int16 row, int16 inst) {
  BMessage message(MSG_INSTRUMENT);
  message.AddInt16(FIELD_ROW, row);
  message.AddInt16(FIELD_INST, inst);
  ToOutput(message);
}

void HeadlessOrlo::MidiOut(const std::string& input) {
  BMessage message(MSG_MIDI_OUT);
  message.AddString(FIELD_NAME, input.c_str());
  ToOutput(message);
}

void HeadlessOrlo::Reverb(int16 mode) {
  BMessage message(MSG_REVERB);
  message.AddInt16(FIELD_REVERB, mode);
  ToOutput(message);
}

void HeadlessOrlo::StartStop() {
  BMessage message(MSG_START);
  ToClock(message);
}

// The tick count is widened to bigtime_t before the multiplication, so the product is formed in 64
// bits.
bigtime_t HeadlessOrlo::StepLength(int32 tempo) {
  return bigtime_t(StepLength::StepTicks(tempo)) * StepLength::kTickMicroseconds;
}
