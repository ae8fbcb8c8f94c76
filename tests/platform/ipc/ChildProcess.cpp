/*
 * Forks a program, reads what it prints through pipes and turns its end into one number. Start
 * leaves the parent with the two read ends, and ReadLine keeps bytes beyond the returned line in
 * fPending for the next call. Wait reaps the child and sets fPid to -1, after which Kill does
 * nothing and Wait repeats the stored status.
 */
#include "tests/platform/ipc/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

ChildProcess::~ChildProcess() {
  Kill();
  if (fOut >= 0) close(fOut);
  if (fErr >= 0) close(fErr);
}

bool ChildProcess::Start(const std::vector<std::string>& arguments) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  fPid = fork();
  if (fPid == 0) {
    // dup2 clears close-on-exec on the copies, so only these two survive execv; the original pipe
    // ends close there.
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held a write end, reads would never see the end of output.
  close(out[1]);
  close(err[1]);
  fOut = out[0];
  fErr = err[0];
  if (fPid < 0) return false;
  return true;
}

bool ChildProcess::ReadLine(std::string* line, int limitMs) {
  for (;;) {
    size_t end = fPending.find('\n');
    if (end != std::string::npos) {
      *line = fPending.substr(0, end);
      fPending.erase(0, end + 1);
      return true;
    }
    pollfd readable = {fOut, POLLIN, 0};
    if (poll(&readable, 1, limitMs) <= 0) return false;
    char buffer[4096];
    ssize_t length = read(fOut, buffer, sizeof(buffer));
    if (length <= 0) return false;
    fPending.append(buffer, size_t(length));
  }
}

int ChildProcess::Wait() {
  if (fPid <= 0) return fStatus;
  int status = 0;
  while (waitpid(fPid, &status, 0) < 0) {
  }
  fPid = -1;
  // Exit code 3 gives 3; death by SIGKILL gives -9.
  fStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return fStatus;
}

void ChildProcess::Kill() {
  if (fPid <= 0) return;
  kill(fPid, SIGKILL);
  Wait();
}

std::string ChildProcess::Errors() {
  std::string text;
  char buffer[4096];
  ssize_t length;
  while ((length = read(fErr, buffer, sizeof(buffer))) > 0) text.append(buffer, size_t(length));
  return text;
}
