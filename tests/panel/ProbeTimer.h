#pragma once
#include "codes/MessageCodes.h"
#include "clock/TTimer.h"
#include "tests/support/MessageRecorder.h"

// The real step clock, with every message it handles written to a log first. Its own
// ticks are logged only once (the first), so a long run does not flood the log.
class ProbeTimer : public TTimer {
public:
  // A clock that does not tick (`ticks` false) handles every other message at once,
  // which makes the moments it handles them exact.
  ProbeTimer(MessageRecorder* log, BHandler* view, BLooper* output, int32 tempo, int32 duty,
             bool ticks = true)
      : TTimer(view, output, tempo, duty), fLog(log), fTicks(ticks) {}

  void DispatchMessage(BMessage* message, BHandler* target) override {
    if (message->what != MSG_TICK || !fTicked) fLog->Add(*message);
    if (message->what == MSG_TICK) {
      fTicked = true;
      if (!fTicks) return;
    }
    TTimer::DispatchMessage(message, target);
  }

  bool QuitRequested() override {
    fLog->Add(BMessage(B_QUIT_REQUESTED));
    return TTimer::QuitRequested();
  }

private:
  MessageRecorder* fLog;
  bool fTicks;
  bool fTicked = false;
};
