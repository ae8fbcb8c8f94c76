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
  Run();
}

QuitSignals::~QuitSignals() {
  if (fFd >= 0) ::close(fFd);
}

void QuitSignals::FdReadable(int fd) {
  signalfd_siginfo info;
  while (::read(fd, &info, sizeof info) == ssize_t(sizeof info)) {
    BMessage message(fWhat);
    message.AddInt32("signal", int32(info.ssi_signo));
    fTarget.SendMessage(&message);
  }
}
