#include "platform/app/QuitSignals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t QuitSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void QuitSignals::Block() {
  sigset_t set = QuitSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

QuitSignals::QuitSignals(const BMessenger& target, uint32 what)
    : PollingLooper("quit signals"), fTarget(target), fWhat(what) {
  sigset_t set = QuitSet();
  fFd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  WatchFd(fFd);
  // It ends with the application object, after the application's Run() has returned.
  SetApplicationWaits(false);
  Run();
}

QuitSignals::~QuitSignals() {
  if (fFd >= 0) ::close(fFd);
}

void QuitSignals::FdReadable(int fd) {
  signalfd_siginfo info;
  while (::read(fd, &info, sizeof info) == ssize_t(sizeof info)) {
    if (++fReceived > 1) {
      // The quit is taking too long for whoever sent the second: the signal's own action.
      const int signal = int(info.ssi_signo);
      struct sigaction action = {};
      action.sa_handler = SIG_DFL;
      sigemptyset(&action.sa_mask);
      sigaction(signal, &action, nullptr);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, signal);
      pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      raise(signal);
      return;
    }
    BMessage message(fWhat);
    message.AddInt32("signal", int32(info.ssi_signo));
    fTarget.SendMessage(&message);
  }
}
