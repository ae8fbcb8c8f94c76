#pragma once
#include <sys/types.h>

#include <string>

typedef struct _XDisplay Display;
typedef unsigned long XID;

// The real program started as a process of its own, as a musician starts it, and its
// window on an X display (a private Xvfb). It runs with this process's environment
// (DISPLAY, XDG_RUNTIME_DIR, NSM_URL, the JACK server's name). The destructor kills and
// reaps a program still running.
class OrloProgram {
public:
  // `binary`: the program's path (the tests' and benchmarks' ORLO_BINARY).
  explicit OrloProgram(std::string binary);
  ~OrloProgram();
  OrloProgram(const OrloProgram&) = delete;
  OrloProgram& operator=(const OrloProgram&) = delete;

  // Starts it; its standard error goes into the file `errors` when one is named.
  bool Start(const std::string& errors = "");
  pid_t Pid() const { return fPid; }
  // The title of its window: "Q # <pid>".
  std::string Title() const;

  // Its window on `display` once it is there and mapped, or 0 when it has not come within
  // `limitMs` (a guard against a hang, not a measure of speed).
  XID WaitForWindow(Display* display, int limitMs = 20000) const;
  // One look for its window, mapped or not: 0 when it is not there yet.
  XID FindWindow(Display* display) const;

  void Signal(int signal);
  // Kills it at once and reaps it.
  void Kill();
  // The exit status (128 + signal when a signal ended it), or -1 when it has not ended
  // within `seconds`.
  int Wait(int seconds);

private:
  std::string fBinary;
  pid_t fPid = -1;
};
