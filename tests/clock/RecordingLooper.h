#pragma once
#include <string>

#include "MessageLog.h"
#include "platform/app/Looper.h"

// Stands in for the note output looper (or carries a recording view): logs every message
// posted to the looper itself with the moment its sender posted it (the sender's logical
// time: for the clock, the deadline of the tick that posted it).
class RecordingLooper : public BLooper {
public:
  RecordingLooper(std::string where, MessageLog* log)
      : BLooper(nullptr, B_NORMAL_PRIORITY, 100), fWhere(std::move(where)), fLog(log) {}
  void MessageReceived(BMessage* message) override {
    fLog->Add(fWhere, *message, message->When());
  }

private:
  std::string fWhere;
  MessageLog* fLog;
};
