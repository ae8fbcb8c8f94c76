#include "harness/HeadlessOrlo.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "app/OrloWindow.h"
#include "app/TPattern.h"
#include "app/TPatternFile.h"
#include "clock/StepLength.h"
#include "clock/TTimer.h"
#include "codes/Commands.h"
#include "codes/MessageCodes.h"
#include "output/TOutput.h"
#include "platform/app/Application.h"
#include "platform/interface/HeadlessDisplay.h"
#include "platform/kernel/AppIdentity.h"
#include "platform/kernel/VirtualTimeSource.h"

namespace {

// Loopers may reach the display until they end, so displays are made once per process (one
// for each scale) and never destroyed; each instrument installs the one it uses.
HeadlessDisplay* SharedDisplay(float scale) {
  static HeadlessDisplay* normal = new HeadlessDisplay(1);
  static HeadlessDisplay* dense = new HeadlessDisplay(2);
  HeadlessDisplay* display = scale >= 2 ? dense : normal;
  DisplayBackend::Install(display);
  return display;
}

}  // namespace

VirtualTimeSource* HeadlessOrlo::VirtualTime() {
  // Like the displays, it outlives every looper that may still use it.
  static VirtualTimeSource* source = [] {
    auto* made = new VirtualTimeSource();
    TimeSource::Install(made);
    return made;
  }();
  return source;
}

HeadlessOrlo::HeadlessOrlo() : HeadlessOrlo(Options()) {}

HeadlessOrlo::HeadlessOrlo(const Options& options) {
  // The simulated clock moves on whenever no thread it counts is busy. Until the instrument
  // and its views run, nothing that the clock posts to is counted, so this thread holds the
  // clock still while it builds them: otherwise a clock that ticks from its start races
  // through minutes of steps before anything listens.
  VirtualTimeSource* held = nullptr;
  if (options.virtualTime && TimeSource::CountingThisThread() == nullptr) {
    held = VirtualTime();
    held->Attach();
  }
  char dir[] = "/tmp/orlo-headless-XXXXXX";
  if (mkdtemp(dir) != nullptr) {
    fRuntimeDir = dir;
    setenv("XDG_RUNTIME_DIR", dir, 1);
  }
  if (options.panel) {
    fDisplay = SharedDisplay(options.scale);
    fApp = new BApplication(kOrloIdentity);
  } else {
    AppIdentity::Tell(kOrloIdentity);
  }
  fTitle = "Q # " + std::to_string(long(fApp != nullptr ? fApp->Team() : getpid()));
  fInstrument = options.make ? options.make(fTitle.c_str(), options.parts)
                             : new TInstrument(fTitle.c_str(), options.parts);
  fInstrument->Run();
  fToInstrument = BMessenger(fInstrument);
  if (options.panel) {
    fWindow = new OrloWindow(BRect(5, 50, 640, 300), fTitle.c_str(), fInstrument);
    fWindow->Show();
  }
  if (held) held->Detach();
}

HeadlessOrlo::~HeadlessOrlo() {
  Close();
  delete fApp;
  if (!fRuntimeDir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(fRuntimeDir, ignored);
  }
}

bigtime_t HeadlessOrlo::Close(bool byApplication) {
  if (fClosed) return 0;
  fClosed = true;
  const bigtime_t start = system_time();
  fClosedAt = start;
  if (fWindow == nullptr) {
    fInstrument->QuitAndWait();
  } else {
    if (byApplication)
      fApp->PostMessage(B_QUIT_REQUESTED);
    else
      fWindow->PostMessage(B_QUIT_REQUESTED);
    // Run() returns once the window and every looper it started have ended; the window
    // ends the instrument.
    fApp->Run();
  }
  fInstrument = nullptr;
  return system_time() - start;
}

BLooper* HeadlessOrlo::Clock() const {
  return fInstrument != nullptr ? fInstrument->Clock() : nullptr;
}
BLooper* HeadlessOrlo::Output() const {
  return fInstrument != nullptr ? fInstrument->Output() : nullptr;
}
OrloView* HeadlessOrlo::Panel() const { return fWindow != nullptr ? fWindow->view : nullptr; }

std::string HeadlessOrlo::PortName() const { return fTitle + ":" + fTitle + " output"; }

void HeadlessOrlo::Post(const BMessage& message) { fToInstrument.SendMessage(&message); }

void HeadlessOrlo::Tempo(int32 value) { Post(ValueCommand(MSG_TEMPO, value)); }
void HeadlessOrlo::Duty(int32 value) { Post(ValueCommand(MSG_DUTY, value)); }
void HeadlessOrlo::Mode(int32 mode) { Post(ValueCommand(MSG_SELECT, mode)); }
void HeadlessOrlo::Knob(int16 row, int16 step, int32 value) {
  Post(StepCommand(row, step, value));
}
void HeadlessOrlo::Instrument(int16 row, int16 inst) { Post(RowModeCommand(row, inst)); }
void HeadlessOrlo::MidiOut(const std::string& input) {
  Post(MidiConnectionCommand(input.c_str()));
}
void HeadlessOrlo::Reverb(int16 mode) { Post(ReverbCommand(mode)); }
void HeadlessOrlo::StartStop() { Post(BMessage(MSG_START)); }

bool HeadlessOrlo::Open(const std::string& path, std::string* error) {
  TPattern pattern;
  if (!TPatternFile::Read(path, &pattern, error)) return false;
  Post(TInstrument::PatternCommand(pattern));
  return true;
}

// The tick count is widened to bigtime_t before the multiplication, so the product is formed in 64
// bits.
bigtime_t HeadlessOrlo::StepLength(int32 tempo) {
  return bigtime_t(StepLength::StepTicks(tempo)) * StepLength::kTickMicroseconds;
}
