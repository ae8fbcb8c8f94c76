#pragma once
#include "panel/OrloView.h"
#include "tests/panel/ProbeOutput.h"
#include "tests/panel/ProbeTimer.h"

// The real panel whose two loopers log what they handle. The output made by the panel's
// own constructor is replaced at once, before anything knows it, and quits unused.
class ProbeView : public OrloView {
public:
  ProbeView(BRect frame, const char* title, MessageRecorder* clockLog, MessageRecorder* outputLog,
            bool clockTicks = true)
      : OrloView(frame, title), fClockLog(clockLog), fClockTicks(clockTicks) {
    TOutput* unused = output;
    output = new ProbeOutput(outputLog, this, title);
    unused->PostMessage(B_QUIT_REQUESTED);
  }

protected:
  TTimer* NewTimer(int32 tempo, int32 duty) override {
    return new ProbeTimer(fClockLog, this, output, tempo, duty, fClockTicks);
  }

private:
  MessageRecorder* fClockLog;
  bool fClockTicks;
};
