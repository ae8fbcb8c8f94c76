#include "harness/JackServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/midi/JackProbe.h"

namespace {

std::atomic<int> sServerCount{0};

void SleepMilliseconds(int ms) {
  timespec span{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&span, nullptr);
}

}  // namespace

JackServer::JackServer(int sampleRate, int period) : fRate(sampleRate), fPeriod(period) {
  fName = "orlo-test-" + std::to_string(getpid()) + "-" + std::to_string(sServerCount++);
  if (const char* previous = getenv("JACK_DEFAULT_SERVER")) {
    fPreviousDefault = previous;
    fHadPreviousDefault = true;
  }
}

JackServer::~JackServer() {
  Stop();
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
  setenv("JACK_DEFAULT_SERVER", fName.c_str(), 1);
  std::string rate = std::to_string(fRate);
  std::string period = std::to_string(fPeriod);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    // The server must not outlive a test that crashes.
    setpgid(0, 0);
    execlp("jackd", "jackd", "-n", fName.c_str(), "-d", "dummy", "-r", rate.c_str(), "-p",
           period.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  fPid = pid;
  for (int waited = 0; waited < 10000; waited += 50) {
    if (JackProbe::ServerRunning()) return true;
    int status;
    if (waitpid(fPid, &status, WNOHANG) == fPid) {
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
  for (int waited = 0; waited < 5000; waited += 20) {
    if (waitpid(fPid, &status, WNOHANG) == fPid) {
      fPid = -1;
      return;
    }
    SleepMilliseconds(20);
  }
  kill(fPid, SIGKILL);
  waitpid(fPid, &status, 0);
  fPid = -1;
}
