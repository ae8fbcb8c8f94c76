#include "harness/JackServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/midi/JackProbe.h"

namespace {

// JACK's registry holds a handful of servers per machine, and a server that was killed
// keeps its entry until a server of the same name registers again. So the test servers take
// their names from a small fixed set: a name whose server is gone is reclaimed by the next
// server that takes it, and killed servers never fill the registry for good.
constexpr int kNames = 8;

std::string PooledName(int index) { return "orlo-test-" + std::to_string(index); }

void SleepMilliseconds(int ms) {
  timespec span{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&span, nullptr);
}

bool ServerRunsUnder(const std::string& name) {
  const char* previous = getenv("JACK_DEFAULT_SERVER");
  const std::string saved = previous != nullptr ? previous : "";
  setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  const bool running = JackProbe::ServerRunning();
  if (previous != nullptr)
    setenv("JACK_DEFAULT_SERVER", saved.c_str(), 1);
  else
    unsetenv("JACK_DEFAULT_SERVER");
  return running;
}

// A server that ends, or is killed, leaves its shared memory and its clients' semaphores,
// named after it ("jack_<name>_..." and "jack_sem.<uid>_<name>_...").
void RemoveLeftoversOf(const std::string& name) {
  std::error_code ignored;
  const std::string shm = "jack_" + name + "_";
  const std::string sem = "_" + name + "_";
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind(shm, 0) == 0 ||
        (file.rfind("jack_sem.", 0) == 0 && file.find(sem) != std::string::npos))
      std::filesystem::remove(entry.path(), ignored);
  }
}

}  // namespace

JackServer::JackServer(int sampleRate, int period) : fRate(sampleRate), fPeriod(period) {
  if (const char* previous = getenv("JACK_DEFAULT_SERVER")) {
    fPreviousDefault = previous;
    fHadPreviousDefault = true;
  }
}

JackServer::~JackServer() {
  Stop();
  std::error_code ignored;
  if (!fName.empty()) std::filesystem::remove(LogPath(), ignored);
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
  // Another process's server may hold a name, or the registry may be full of live servers
  // for a while: try the other names, then wait and try again.
  for (int round = 0; round < 60; round++) {
    for (int index = 0; index < kNames; index++) {
      // A restart keeps the name, so the clients that look for it find the new server.
      const std::string name = fName.empty() ? PooledName(index) : fName;
      if (fName.empty() && ServerRunsUnder(name)) continue;
      const Outcome outcome = StartAs(name);
      if (outcome == Outcome::kStarted) return true;
      if (outcome == Outcome::kFailed) return false;
      if (outcome == Outcome::kRegistryFull || name == fName) break;
    }
    SleepMilliseconds(1000);
  }
  return false;
}

JackServer::Outcome JackServer::StartAs(const std::string& name) {
  const std::string previousName = fName;
  fName = name;
  RemoveLeftoversOf(name);
  setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  const size_t logged = Log().size();
  const std::string log = LogPath();
  std::string rate = std::to_string(fRate);
  std::string period = std::to_string(fPeriod);
  pid_t pid = fork();
  if (pid < 0) return Outcome::kFailed;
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
    execlp("jackd", "jackd", "-n", name.c_str(), "-d", "dummy", "-r", rate.c_str(), "-p",
           period.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  fPid = pid;
  for (int waited = 0; waited < 10000; waited += 50) {
    if (JackProbe::ServerRunning()) return Outcome::kStarted;
    int status;
    if (waitpid(fPid, &status, WNOHANG) == fPid) {
      fPid = -1;
      const std::string said = Log().substr(std::min(logged, Log().size()));
      Outcome outcome = Outcome::kFailed;
      if (said.find("already active") != std::string::npos) outcome = Outcome::kNameTaken;
      if (said.find("Too many servers") != std::string::npos) outcome = Outcome::kRegistryFull;
      if (outcome == Outcome::kNameTaken) {
        std::error_code ignored;
        std::filesystem::remove(log, ignored);
        fName = previousName;
      }
      return outcome;
    }
    SleepMilliseconds(50);
  }
  Stop();
  return Outcome::kFailed;
}

void JackServer::Stop() {
  if (fPid <= 0) return;
  kill(fPid, SIGTERM);
  int status;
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

void JackServer::RemoveLeftovers() const { RemoveLeftoversOf(fName); }

std::string JackServer::LogPath() const {
  return "/tmp/" + fName + "." + std::to_string(getpid()) + ".log";
}

std::string JackServer::Log() const {
  if (fName.empty()) return "";
  std::ifstream in(LogPath());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
