/*
 * Runs a private jackd on its dummy driver as a child process and removes what it leaves on disk
 * and in shared memory. Start points JACK_DEFAULT_SERVER at the server's own name, forks, and
 * polls until the probe finds a server or the child ends. A positive fPid means a child is held;
 * it goes back to -1 only after waitpid has reaped that child. The child's output is appended to a
 * log, which Start reads back to decide whether a failed start is worth repeating.
 */
#include "tests/platform/midi/JackServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/midi/JackProbe.h"

namespace {

std::atomic<int> sServerCount{0};

void SleepMilliseconds(int ms) {
  timespec span{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&span, nullptr);
}

}  // namespace

// The process id keeps names apart between test processes, the counter within one. The old default
// is copied, as a later setenv may invalidate the pointer from getenv.
JackServer::JackServer(int sampleRate, int period) : fRate(sampleRate), fPeriod(period) {
  fName = "orlo-test-" + std::to_string(getpid()) + "-" + std::to_string(sServerCount++);
  if (const char* previous = getenv("JACK_DEFAULT_SERVER")) {
    fPreviousDefault = previous;
    fHadPreviousDefault = true;
  }
}

JackServer::~JackServer() {
  Stop();
  std::error_code ignored;
  std::filesystem::remove("/tmp/" + fName + ".log", ignored);
  if (fHadPreviousDefault)
    setenv("JACK_DEFAULT_SERVER", fPreviousDefault.c_str(), 1);
  else
    unsetenv("JACK_DEFAULT_SERVER");
}

void JackServer::PointAtNoServer() {
  std::string name = "orlo-no-server-" + std::to_string(getpid());
  setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
}

bool JackServer::Start() {
  if (fPid > 0) return true;
  // JACK registers at most a few servers per user at a time, and other tests on this
  // machine may hold them all for a while: a refused start waits and tries again.
  for (int attempt = 0; attempt < 40; attempt++) {
    // The log grows across attempts, so the search begins at its size before this one; an earlier
    // refusal would otherwise match again and hide a different failure.
    const size_t logged = Log().size();
    if (StartOnce()) return true;
    if (Log().find("Too many servers", logged) == std::string::npos) return false;
    SleepMilliseconds(1000);
  }
  return false;
}

bool JackServer::StartOnce() {
  setenv("JACK_DEFAULT_SERVER", fName.c_str(), 1);
  std::string rate = std::to_string(fRate);
  std::string period = std::to_string(fPeriod);
  const std::string log = "/tmp/" + fName + ".log";
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (null >= 0) dup2(null, STDIN_FILENO);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    // The server must not outlive a test that crashes.
    setpgid(0, 0);
    execlp("jackd", "jackd", "-n", fName.c_str(), "-d", "dummy", "-r", rate.c_str(), "-p",
           period.c_str(), static_cast<char*>(nullptr));
    // Reached only when execlp fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test process.
    _exit(127);
  }
  fPid = pid;
  for (int waited = 0; waited < 10000; waited += 50) {
    if (JackProbe::ServerRunning()) return true;
    int status;
    if (waitpid(fPid, &status, WNOHANG) == fPid) {
      // Already reaped, so the id may be reused; Stop must not signal it.
      fPid = -1;
      return false;
    }
    SleepMilliseconds(50);
  }
  Stop();
  return false;
}

void JackServer::Stop() {
  if (fPid <= 0) return;
  kill(fPid, SIGTERM);
  int status;
  // Up to 250 polls of 20 ms, about five seconds, before SIGKILL.
  for (int waited = 0; waited < 5000; waited += 20) {
    if (waitpid(fPid, &status, WNOHANG) == fPid) {
      fPid = -1;
      RemoveLeftovers();
      return;
    }
    SleepMilliseconds(20);
  }
  Kill();
}

void JackServer::Kill() {
  if (fPid <= 0) return;
  kill(fPid, SIGKILL);
  int status;
  waitpid(fPid, &status, 0);
  fPid = -1;
  RemoveLeftovers();
}

void JackServer::RemoveLeftovers() const {
  // A server that ends, or is killed, leaves its shared memory and its clients'
  // semaphores, named after it ("jack_<name>_..." and "jack_sem.<uid>_<name>_...").
  std::error_code ignored;
  // The closing underscore keeps a name ending in "-1" from matching the files of one ending in
  // "-12".
  const std::string shm = "jack_" + fName + "_";
  const std::string sem = "_" + fName + "_";
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind(shm, 0) == 0 || (file.rfind("jack_sem.", 0) == 0 && file.find(sem) != std::string::npos))
      std::filesystem::remove(entry.path(), ignored);
  }
}

std::string JackServer::Log() const {
  std::ifstream in("/tmp/" + fName + ".log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
