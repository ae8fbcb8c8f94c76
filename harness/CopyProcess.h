#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness/ChildProcess.h"
#include "harness/CopyLine.h"

// One running copy of the instrument in a process of its own (the test driver), spoken to
// through its standard input and heard through its standard output. A reader thread keeps
// every line, so the copy never waits on a full pipe. The destructor ends the copy (by
// closing its input, then by force) and reaps it.
class CopyProcess {
public:
  CopyProcess() = default;
  ~CopyProcess();
  CopyProcess(const CopyProcess&) = delete;
  CopyProcess& operator=(const CopyProcess&) = delete;

  // Starts the driver and waits for its "ready".
  bool Start(const std::string& driver, const std::vector<std::string>& arguments = {});
  pid_t Pid() const { return fChild.Pid(); }
  // "# <pid>", as other copies' link menus list this copy.
  std::string Label() const;

  // Sends one command and returns its answer ("ok", "menu ...", "pong", "error ..."), or
  // "" when none comes within the limit (a guard against a hang, not a measure of speed).
  std::string Command(const std::string& command, int limitMs = 20000);

  // Every line so far, taken apart, from index `from` on.
  std::vector<CopyLine> Lines(size_t from = 0) const;
  size_t LineCount() const;
  // Waits until `ready` holds for the lines (true) or the limit passes (false).
  bool WaitUntil(const std::function<bool(const std::vector<CopyLine>&)>& ready,
                 int limitMs = 20000) const;
  // Waits until `count` lines of this kind (and code) have come since `from`.
  bool WaitFor(const char* kind, const char* code, size_t count, size_t from = 0,
               int limitMs = 20000) const;

  // Closes the window as a musician does and waits for the process to end; false when it
  // had to be killed.
  bool Quit(int limitMs = 10000);
  bool Running() const { return fChild.Running(); }

private:
  void ReadLoop();

  ChildProcess fChild;
  std::thread fReader;
  mutable std::mutex fLock;
  mutable std::condition_variable fChanged;
  std::vector<CopyLine> fLines;  // guarded by fLock
  size_t fAnswers = 0;           // guarded by fLock
  bool fEnded = false;           // guarded by fLock
};
