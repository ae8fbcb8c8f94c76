/*
 * Forks a child that becomes stress-ng, checks shortly after that it still runs, and keeps its pid
 * for Stop to end.
 */
#include "bench/midi_timing/CpuLoad.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

bool CpuLoad::Start() {
  if (fPid > 0) return true;
  const std::string cores = std::to_string(sysconf(_SC_NPROCESSORS_ONLN));
  fPid = fork();
  if (fPid < 0) return false;
  if (fPid == 0) {
    setpgid(0, 0);
    execlp("stress-ng", "stress-ng", "--cpu", cores.c_str(), "--quiet", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Set on both sides of the fork, so the group exists whichever process runs first.
  setpgid(fPid, fPid);
  usleep(500'000);  // its workers are running
  int status;
  // A failed exec has exited with 127 by now and is reaped here; 0 means still running.
  if (waitpid(fPid, &status, WNOHANG) == fPid) {
    fPid = -1;
    return false;
  }
  return true;
}

void CpuLoad::Stop() {
  if (fPid <= 0) return;
  // The negative pid signals the whole group, workers included.
  kill(-fPid, SIGTERM);
  int status;
  waitpid(fPid, &status, 0);
  fPid = -1;
}
