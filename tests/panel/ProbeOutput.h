#pragma once
#include "output/TOutput.h"
#include "tests/support/MessageRecorder.h"

// The real note output, with every message it handles written to a log first.
class ProbeOutput : public TOutput {
public:
  ProbeOutput(MessageRecorder* log, BHandler* view, const char* title)
      : TOutput(view, title), fLog(log) {}

  void DispatchMessage(BMessage* message, BHandler* target) override {
    fLog->Add(*message);
    TOutput::DispatchMessage(message, target);
  }

  bool QuitRequested() override {
    fLog->Add(BMessage(B_QUIT_REQUESTED));
    return TOutput::QuitRequested();
  }

private:
  MessageRecorder* fLog;
};
