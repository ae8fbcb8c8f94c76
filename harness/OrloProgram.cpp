/*
 * Spawns the program, finds its window by a title built from the process id, and reaps it. A
 * positive fPid marks a child not yet reaped; Kill() and a successful Wait() reap the child and
 * set it back to -1, so a later Signal() or Kill() does not hit an id the system may have given to
 * another process.
 */
#include "harness/OrloProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include "harness/Eventually.h"
#include "harness/XWindows.h"

// Xlib's macros clash with other headers' names; it comes last.
#include <X11/Xlib.h>

extern char** environ;

OrloProgram::OrloProgram(std::string binary) : fBinary(std::move(binary)) {}

OrloProgram::~OrloProgram() { Kill(); }

void OrloProgram::Kill() {
  if (fPid <= 0) return;
  kill(fPid, SIGKILL);
  waitpid(fPid, nullptr, 0);
  fPid = -1;
}

bool OrloProgram::Start(const std::string& errors) {
  char* argv[] = {const_cast<char*>(fBinary.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!errors.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int spawned = posix_spawn(&fPid, fBinary.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn leaves the id unspecified when it fails.
  if (spawned != 0) fPid = -1;
  return spawned == 0;
}

std::string OrloProgram::Title() const { return "Q # " + std::to_string(fPid); }

XID OrloProgram::FindWindow(Display* display) const {
  if (display == nullptr || fPid <= 0) return 0;
  return XWindows::FindByTitle(display, DefaultRootWindow(display), Title());
}

XID OrloProgram::WaitForWindow(Display* display, int limitMs) const {
  XID window = 0;
  Eventually([&] {
    window = FindWindow(display);
    XWindowAttributes attributes;
    // A window found but not yet viewable counts as absent, so it is not returned when the time
    // runs out either.
    if (window != 0 &&
        !(XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable))
      window = 0;
    return window != 0;
  }, limitMs);
  return window;
}

void OrloProgram::Signal(int signal) {
  if (fPid > 0) kill(fPid, signal);
}

int OrloProgram::Wait(int seconds) {
  int status = 0;
  if (fPid <= 0) return -1;
  if (!Eventually([&] { return waitpid(fPid, &status, WNOHANG) == fPid; }, seconds * 1000))
    return -1;
  fPid = -1;
  // An exit code passes through as it is; an end by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
