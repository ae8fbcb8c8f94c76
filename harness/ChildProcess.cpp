/*
 * Starts a program with fork and exec, connects pipes to its standard streams and collects its
 * exit status. A positive fPid means the child has not been reaped; Wait reaps it, stores the
 * decoded result in fStatus and resets fPid, so a later Wait returns the same result at once. The
 * pipes outlive the child, so output it left behind can still be read until the object is
 * destroyed.
 */
#include "harness/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

ChildProcess::~ChildProcess() {
  Kill();
  CloseFd(&fIn);
  CloseFd(&fOut);
  CloseFd(&fErr);
}

bool ChildProcess::Start(const std::vector<std::string>& arguments, StandardError errors) {
  if (arguments.empty() || fPid > 0) return false;
  int in[2], out[2], err[2] = {-1, -1};
  // Close-on-exec removes the original pipe ends from the child, while the copies made by dup2
  // stay open. Otherwise the child would hold the write end of its own input and never see it end.
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  if (errors == StandardError::kOwnPipe && pipe2(err, O_CLOEXEC) != 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    return false;
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  fPid = fork();
  if (fPid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(errors == StandardError::kOwnPipe ? err[1] : out[1], STDERR_FILENO);
    execv(argv[0], argv.data());
    // _exit leaves without running the parent's exit handlers or flushing its copied stdio buffers
    // a second time.
    _exit(127);
  }
  // The parent gives up the child's ends; if it kept the write end of the output, reading would
  // never reach the end.
  close(in[0]);
  close(out[1]);
  if (err[1] >= 0) close(err[1]);
  fIn = in[1];
  fOut = out[0];
  fErr = err[0];
  return fPid > 0;
}

void ChildProcess::CloseInput() { CloseFd(&fIn); }

bool ChildProcess::ReadLine(std::string* line, int limitMs) {
  for (;;) {
    size_t end = fPending.find('\n');
    if (end != std::string::npos) {
      *line = fPending.substr(0, end);
      // Text after the newline stays in fPending, so one read that brings several lines serves
      // several calls.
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

int ChildProcess::Wait(int limitMs) {
  if (fPid <= 0) return fStatus;
  int status = 0;
  if (limitMs < 0) {
    while (waitpid(fPid, &status, 0) < 0) {
    }
  } else {
    // Looks every 10 ms: with a limit of 25 it checks at 0, 10, 20 and 30, and kills at 30.
    for (int waited = 0;; waited += 10) {
      pid_t done = waitpid(fPid, &status, WNOHANG);
      if (done == fPid) break;
      if (done < 0) {
        fPid = -1;
        return fStatus;
      }
      if (waited >= limitMs) {
        kill(fPid, SIGKILL);
        waitpid(fPid, &status, 0);
        break;
      }
      usleep(10000);
    }
  }
  fPid = -1;
  // An exit code of 3 gives 3, and death by SIGKILL gives -9.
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
  if (fErr < 0) return text;
  char buffer[4096];
  ssize_t length;
  while ((length = read(fErr, buffer, sizeof(buffer))) > 0) text.append(buffer, size_t(length));
  return text;
}
