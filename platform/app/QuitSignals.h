#pragma once
#include "platform/app/Messenger.h"
#include "platform/app/PollingLooper.h"

// Turns SIGTERM, SIGINT and SIGHUP into a message, so that a session manager, a terminal
// or `kill` ends the program through its ordinary quit rather than mid-step.
//
// Block() must run on the main thread before any other thread starts (threads inherit the
// blocked set); the signals then wait in the process until this looper reads them from a
// signalfd and posts `what`, with int32 "signal", to its target. A second signal, while the
// quit the first began still runs, ends the program at once by the signal's default action.
class QuitSignals : public PollingLooper {
public:
  static void Block();

  QuitSignals(const BMessenger& target, uint32 what);
  ~QuitSignals() override;

protected:
  void FdReadable(int fd) override;

private:
  BMessenger fTarget;
  uint32 fWhat;
  int fFd;
  int fReceived = 0;  // the looper's own
};
