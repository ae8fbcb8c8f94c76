/*
 * Wraps the clock's message handling so that each reported record joins the message's fields with
 * the clock's state afterwards. Ticks bypass this and are measured by the TickLateness probe set
 * in the constructor.
 */
#pragma once
#include "codes/MessageCodes.h"
#include "clock/TTimer.h"
#include "tests/multicopy/CopyReport.h"
#include "tests/multicopy/TickLateness.h"

// The real step clock, reporting every message it handles except its own ticks, with its
// state right after the handling (read on its own thread, so it is exact).
class DriverTimer : public TTimer {
public:
  DriverTimer(BHandler* view, BLooper* output, int32 tempo, int32 duty)
      : TTimer(view, output, tempo, duty) {
    SetTickProbe(&TickLateness::Shared());
  }

  void DispatchMessage(BMessage* message, BHandler* target) override {
    if (message->what == MSG_TICK) {
      TTimer::DispatchMessage(message, target);
      return;
    }
    CopyReport::Record record;
    record.kind = CopyReport::kClock;
    record.what = message->what;
    // The time is taken before the handling, while the state in slots 5 to 12 is read after it.
    record.at = system_time();
    record.value[0] = message->FindInt32(FIELD_DATA);
    record.value[1] = message->FindInt32(FIELD_TICK);
    record.value[2] = message->FindInt32(FIELD_TEAM);
    record.value[3] = message->FindInt32(FIELD_ORIGIN);
    record.value[4] = message->FindInt32(FIELD_SERIAL);
    Fields before = Peek();
    TTimer::DispatchMessage(message, target);
    Fields after = Peek();
    // Becomes 1 when at least one of these seven fields differs: a tempo going from 32 to 40
    // counts, but a change of mode or of a link target alone leaves 0.
    record.value[13] = before.tick != after.tick || before.step != after.step ||
                       before.ticktime != after.ticktime || before.tempo != after.tempo ||
                       before.basetempo != after.basetempo || before.extclock != after.extclock ||
                       before.running != after.running;
    Report(record);
  }

  bool QuitRequested() override {
    bool quit = TTimer::QuitRequested();
    CopyReport::Record record;
    record.kind = CopyReport::kClock;
    // No message is passed in here, so the code is set by hand and the message slots stay zero.
    record.what = B_QUIT_REQUESTED;
    record.at = system_time();
    Report(record);
    return quit;
  }

private:
  void Report(CopyReport::Record& record) {
    Fields now = Peek();
    record.value[5] = now.tempo;
    record.value[6] = now.lasttick;
    record.value[7] = now.extclock;
    record.value[8] = now.running;
    record.value[9] = now.mode;
    record.value[10] = now.starttarget;
    record.value[11] = now.endtarget;
    record.value[12] = now.clocktarget;
    CopyReport::Shared().Push(record);
  }
};
