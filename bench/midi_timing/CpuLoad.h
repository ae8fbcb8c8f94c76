#pragma once
#include <sys/types.h>

// Every core kept busy: `stress-ng --cpu <cores>` in a process group of its own, from Start
// until Stop (or destruction).
class CpuLoad {
public:
  ~CpuLoad() { Stop(); }
  // False when stress-ng is not installed or does not keep running.
  bool Start();
  void Stop();

private:
  pid_t fPid = -1;
};
