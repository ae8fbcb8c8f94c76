/*
 * Builds the instrument with probes that log what it, its clock and its output handle, and drives
 * it from the test's thread by waiting on those logs. The mouse and panel helpers finish with
 * Settle, so a test can read state as soon as they return. They need a window, while WaitReady and
 * Settle also work without one.
 */
#include "tests/panel/HeadlessInstrument.h"

#include "app/OrloWindow.h"
#include "codes/MessageCodes.h"
#include "panel/OrloView.h"
#include "tests/panel/ProbeInstrument.h"
#include "tests/panel/ProbeParts.h"

namespace {

// A code the instrument does not know: it drops it, and its log shows how far it got.
constexpr uint32 kSettle = FourCC("sttl");
constexpr const char* kSettleField = "settle";

}  // namespace

// Called while the base classes are still being built, so it may use nothing of `self` but the
// logs.
HeadlessOrlo::Options HeadlessInstrument::Made(HeadlessInstrument* self, const Options& options) {
  HeadlessOrlo::Options made;
  made.panel = options.panel;
  made.scale = options.scale;
  made.virtualTime = options.virtualTime;
  made.parts = ProbeParts(&self->clockLog, &self->outputLog, options.clockTicks);
  made.make = [self](const char* endpoint, const TInstrument::Parts& parts) -> TInstrument* {
    return new ProbeInstrument(&self->instrumentLog, endpoint, parts);
  };
  return made;
}

HeadlessInstrument::HeadlessInstrument() : HeadlessInstrument(Options()) {}

// The logs (InstrumentLogs, the first base) exist before HeadlessOrlo builds the
// instrument, which logs from its start.
HeadlessInstrument::HeadlessInstrument(const Options& options)
    : HeadlessOrlo(Made(this, options)) {}

bool HeadlessInstrument::WaitReady() {
  if (!outputLog.WaitForCount(MSG_CONTROL_B, 1)) return false;
  if (Window() != nullptr) {
    // The panel's and the window's subscriptions, answered with the whole state.
    if (!instrumentLog.WaitForCount(MSG_SUBSCRIBE, 2)) return false;
  }
  Settle();
  return true;
}

// The window is emptied first, so that whatever it posts is queued ahead of the probe. The second
// wait covers what the instrument sent back meanwhile. Numbering the probes keeps an earlier one
// in the log from ending the wait too soon.
void HeadlessInstrument::Settle() {
  if (Window() != nullptr) Display().WaitIdle(Window());
  if (Instrument() != nullptr) {
    BMessage probe(kSettle);
    const int64 number = ++fSettles;
    probe.AddInt64(kSettleField, number);
    Post(probe);
    instrumentLog.WaitUntil([&](const std::vector<MessageRecorder::Entry>& entries) {
      for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->message.what == kSettle && it->message.FindInt64(kSettleField) == number)
          return true;
      return false;
    });
  }
  if (Window() != nullptr) Display().WaitIdle(Window());
}

void HeadlessInstrument::Click(BPoint where) {
  Display().MouseDown(Window(), where);
  Display().MouseUp(Window(), where);
  Settle();
}

std::vector<std::string> HeadlessInstrument::ChooseFromMenu(BPoint where, const char* label) {
  Display().ScriptMenuChoice(label);
  Click(where);
  return Display().LastMenuLabels();
}

// Both counts are taken before the press, so older entries cannot satisfy the waits: with 10
// entries logged, the search starts at index 10. The button is released even if the value was not
// reached, so a failure does not leave it held.
bool HeadlessInstrument::TurnKnob(BPoint where, MessageRecorder& log, uint32 what, int32 value) {
  const int32 releases = outputLog.Count(MSG_MOUSE_UP);
  const size_t before = log.Entries().size();
  Display().MouseDown(Window(), where);
  bool reached = log.WaitUntil([&](const std::vector<MessageRecorder::Entry>& entries) {
    for (size_t i = before; i < entries.size(); i++) {
      const BMessage& message = entries[i].message;
      if (message.what == what && message.FindInt32(FIELD_DATA) == value) return true;
    }
    return false;
  });
  Display().MouseUp(Window(), where);
  // The release reaches the output through the instrument.
  bool released = outputLog.WaitForCount(MSG_MOUSE_UP, releases + 1);
  Settle();
  return reached && released;
}

void HeadlessInstrument::PostToPanel(const BMessage& message) {
  Window()->PostMessage(&message, Panel());
  Settle();
}
