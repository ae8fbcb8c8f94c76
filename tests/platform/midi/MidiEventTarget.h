#pragma once
#include "platform/app/Looper.h"
#include "tests/support/MessageRecorder.h"

// A looper that records what it is posted.
class MidiEventTarget : public BLooper {
public:
  explicit MidiEventTarget(MessageRecorder* log) : BLooper("event target"), fLog(log) { Run(); }
  void MessageReceived(BMessage* message) override { fLog->Add(*message); }

private:
  MessageRecorder* fLog;
};

