/*
 * Runs Xvfb as a child process and learns its display number through a pipe: the child gets the
 * write end by number on its command line, and Start reads the digits up to the newline. Stop,
 * which the destructor also calls, ends the child and reaps it.
 */
#include "harness/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

XvfbServer::~XvfbServer() { Stop(); }

bool XvfbServer::Installed() { return access("/usr/bin/Xvfb", X_OK) == 0; }

bool XvfbServer::Start(int width, int height) {
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  int fds[2];
  if (pipe(fds) != 0) return false;
  fPid = fork();
  if (fPid == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    std::string fd = std::to_string(fds[1]);
    execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
          "-nolisten", "tcp", "-noreset", (char*)nullptr);
    _exit(127);
  }
  // With the parent's copy closed, a child that exits early gives end of file at once instead of
  // the full wait.
  close(fds[1]);
  if (fPid < 0) {
    close(fds[0]);
    return false;
  }
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (poll(&p, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    Stop();
    return false;
  }
  fDisplay = ":" + number;
  return true;
}

void XvfbServer::Stop() {
  if (fPid <= 0) return;
  kill(fPid, SIGTERM);
  waitpid(fPid, nullptr, 0);
  fPid = -1;
}
