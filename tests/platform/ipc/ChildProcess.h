#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

// A program started for a test, with its standard output and error read through pipes.
// The destructor kills and reaps a child that is still running.
class ChildProcess {
public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Start(const std::vector<std::string>& arguments);
  pid_t Pid() const { return fPid; }

  // The next line of standard output, or false when none comes within `limitMs`
  // (a guard against a hang, not a measure of speed) or the output has ended.
  bool ReadLine(std::string* line, int limitMs = 20000);
  // Waits for the child to end and returns its exit code (-signal when killed).
  int Wait();
  void Kill();
  // Everything the child wrote to standard error; call after Wait().
  std::string Errors();

private:
  pid_t fPid = -1;
  int fOut = -1;
  int fErr = -1;
  std::string fPending;
  int fStatus = 0;
};
