#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

// A program started as a process of its own, for a test or a benchmark, with its standard
// input, output and error on pipes; its standard error goes to a pipe of its own or joins
// the output. The destructor kills and reaps a child that is still running.
class ChildProcess {
public:
  enum class StandardError { kOwnPipe, kIntoOutput };

  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // arguments[0] is the program's path.
  bool Start(const std::vector<std::string>& arguments,
             StandardError errors = StandardError::kOwnPipe);
  pid_t Pid() const { return fPid; }
  bool Running() const { return fPid > 0; }

  // The write end of the child's standard input, and the read end of its output (-1 when
  // closed or not started).
  int InputFd() const { return fIn; }
  int OutputFd() const { return fOut; }
  // The child reads the end of its input.
  void CloseInput();

  // The next line of standard output, or false when none comes within `limitMs`
  // (a guard against a hang, not a measure of speed) or the output has ended.
  bool ReadLine(std::string* line, int limitMs = 20000);
  // Waits for the child to end, for ever or up to `limitMs` after which it is killed, and
  // returns its exit code (-signal when killed).
  int Wait(int limitMs = -1);
  void Kill();
  // Everything the child wrote to its own standard error pipe; call after Wait().
  std::string Errors();

private:
  pid_t fPid = -1;
  int fIn = -1;
  int fOut = -1;
  int fErr = -1;
  std::string fPending;
  int fStatus = 0;
};
