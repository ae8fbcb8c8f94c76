#include "tests/panel/HeadlessInstrument.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "codes/MessageCodes.h"
#include "platform/app/Application.h"
#include "platform/kernel/VirtualTimeSource.h"

namespace {

// Backends and time sources outlive every looper that may still use them, so they are
// made once per process (one for each scale) and never destroyed. Each instrument installs
// the one it uses before it makes its window.
HeadlessDisplay* SharedDisplay(float scale) {
  static HeadlessDisplay* normal = new HeadlessDisplay(1);
  static HeadlessDisplay* dense = new HeadlessDisplay(2);
  HeadlessDisplay* display = scale >= 2 ? dense : normal;
  DisplayBackend::Install(display);
  return display;
}

}  // namespace

VirtualTimeSource* HeadlessInstrument::VirtualTime() {
  static VirtualTimeSource* source = [] {
    auto* made = new VirtualTimeSource();
    TimeSource::Install(made);
    return made;
  }();
  return source;
}

HeadlessInstrument::HeadlessInstrument() { Start(Options()); }

HeadlessInstrument::HeadlessInstrument(const Options& options) { Start(options); }

void HeadlessInstrument::Start(const Options& options) {
  // The simulated clock moves on whenever no thread it counts is busy. Until the window
  // runs, nothing that the clock's lamps are posted to is counted, so this thread holds
  // the clock still while it builds the instrument: otherwise a clock that ticks from
  // its start races through minutes of steps into a window that has not begun.
  VirtualTimeSource* held = nullptr;
  if (options.virtualTime && TimeSource::CountingThisThread() == nullptr) {
    held = VirtualTime();
    held->Attach();
  }
  fDisplay = SharedDisplay(options.scale);

  char dir[] = "/tmp/orlo-panel-test-XXXXXX";
  if (mkdtemp(dir) != nullptr) {
    fRuntimeDir = dir;
    setenv("XDG_RUNTIME_DIR", dir, 1);
  }

  fApp = new BApplication(kOrloIdentity);
  char title[64];
  snprintf(title, sizeof title, "Q # %ld", long(fApp->Team()));
  fWindow = new ProbeWindow(title, &clockLog, &outputLog, options.clockTicks);
  fWindow->Show();
  if (held) held->Detach();
}

bigtime_t HeadlessInstrument::Close(bool byApplication) {
  if (fClosed) return 0;
  fClosed = true;
  bigtime_t start = system_time();
  fClosedAt = start;
  if (byApplication)
    fApp->PostMessage(B_QUIT_REQUESTED);
  else
    fWindow->PostMessage(B_QUIT_REQUESTED);
  // Run() returns once the window and every looper it started have ended.
  fApp->Run();
  return system_time() - start;
}

HeadlessInstrument::~HeadlessInstrument() {
  Close();
  delete fApp;
  if (!fRuntimeDir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(fRuntimeDir, ignored);
  }
}

void HeadlessInstrument::Settle() { fDisplay->WaitIdle(fWindow); }

void HeadlessInstrument::Click(BPoint where) {
  fDisplay->MouseDown(fWindow, where);
  fDisplay->MouseUp(fWindow, where);
  Settle();
}

std::vector<std::string> HeadlessInstrument::ChooseFromMenu(BPoint where, const char* label) {
  fDisplay->ScriptMenuChoice(label);
  Click(where);
  return fDisplay->LastMenuLabels();
}

bool HeadlessInstrument::TurnKnob(BPoint where, MessageRecorder& log, uint32 what, int32 value) {
  const int32 releases = log.Count(MSG_MOUSE_UP);
  const size_t before = log.Entries().size();
  fDisplay->MouseDown(fWindow, where);
  bool reached = log.WaitUntil([&](const std::vector<MessageRecorder::Entry>& entries) {
    for (size_t i = before; i < entries.size(); i++) {
      const BMessage& message = entries[i].message;
      if (message.what == what && message.FindInt32(FIELD_DATA) == value) return true;
    }
    return false;
  });
  fDisplay->MouseUp(fWindow, where);
  bool released = log.WaitForCount(MSG_MOUSE_UP, releases + 1);
  Settle();
  return reached && released;
}

void HeadlessInstrument::PostToPanel(const BMessage& message) {
  fWindow->PostMessage(&message, Panel());
  Settle();
}
