#pragma once
#include <string>

#include "MessageLog.h"
#include "platform/app/Handler.h"

// Stands in for the panel view: a handler in a window looper that logs what it receives,
// with the moment its sender posted it.
class RecordingView : public BHandler {
public:
  RecordingView(std::string where, MessageLog* log) : fWhere(std::move(where)), fLog(log) {}
  void MessageReceived(BMessage* message) override {
    fLog->Add(fWhere, *message, message->When());
  }

private:
  std::string fWhere;
  MessageLog* fLog;
};
