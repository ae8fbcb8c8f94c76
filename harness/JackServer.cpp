#include "harness/JackServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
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

// The names the servers of this process hold (started or not), so two of them never pick
// the same one.
std::mutex sClaimedLock;
std::set<std::string> sClaimed;

// Servers of other processes (tests running side by side, benchmarks) hold their names with
// a lock on a file of the name's own, for as long as the object lives: a server killed
// and about to be started again keeps its name, and nobody else's server (nor the removal
// of its leftovers) comes between. The lock goes with the process, however it ends.
// -1 when another process holds the name.
int LockName(const std::string& name) {
  const std::string path = "/tmp/" + name + "." + std::to_string(getuid()) + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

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

JackServer::JackServer(int sampleRate, int period, Mode mode)
    : fRate(sampleRate), fPeriod(period), fMode(mode) {
  // The name is known before the server starts, so a program started first can be told it.
  ClaimName(-1);
  if (const char* previous = getenv("JACK_DEFAULT_SERVER")) {
    fPreviousDefault = previous;
    fHadPreviousDefault = true;
  }
}

JackServer::~JackServer() {
  Stop();
  std::error_code ignored;
  if (!fName.empty()) std::filesystem::remove(LogPath(), ignored);
  std::lock_guard<std::mutex> lock(sClaimedLock);
  sClaimed.erase(fName);
  if (fNameLock >= 0) close(fNameLock);
  if (fHadPreviousDefault)
    setenv("JACK_DEFAULT_SERVER", fPreviousDefault.c_str(), 1);
  else
    unsetenv("JACK_DEFAULT_SERVER");
}

void JackServer::MakeDefault() const { setenv("JACK_DEFAULT_SERVER", fName.c_str(), 1); }

void JackServer::PointAtNoServer() {
  std::string name = "orlo-no-server-" + std::to_string(getpid());
  setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
}

void JackServer::ClaimName(int after) {
  std::lock_guard<std::mutex> lock(sClaimedLock);
  sClaimed.erase(fName);
  if (fNameLock >= 0) close(fNameLock);
  fNameLock = -1;
  for (int step = 1; step <= kNames; step++) {
    const std::string name = PooledName((after + step + kNames) % kNames);
    if (sClaimed.count(name) != 0) continue;
    const int held = LockName(name);
    if (held < 0) continue;
    // A server outside these tests (one left running by a crashed run) may have it too.
    if (ServerRunsUnder(name)) {
      close(held);
      continue;
    }
    fName = name;
    fNameLock = held;
    sClaimed.insert(name);
    return;
  }
  // Every name is in use now: keep the first, and let Start() claim again and wait.
  fName = PooledName((after + 1 + kNames) % kNames);
  sClaimed.insert(fName);
}

bool JackServer::Start() {
  if (fPid > 0) return true;
  // Another process's server may have taken the name since, or the registry may be full of
  // live servers for a while: take another name, or wait and try again. A server started
  // before comes back under its name, so the clients that look for it find it.
  for (int attempt = 0; attempt < 60; attempt++) {
    if (fNameLock < 0 && !fStarted) {
      // Every name was held when this one was chosen: look again.
      ClaimName(-1);
      if (fNameLock < 0) {
        SleepMilliseconds(1000);
        continue;
      }
    }
    const Outcome outcome = StartAs(fName);
    if (outcome == Outcome::kStarted) return true;
    if (outcome == Outcome::kFailed) return false;
    if (outcome == Outcome::kNameTaken && !fStarted) {
      const std::string taken = fName;
      ClaimName(std::stoi(taken.substr(taken.rfind('-') + 1)));
      if (fName != taken) continue;
    }
    SleepMilliseconds(1000);
  }
  return false;
}

JackServer::Outcome JackServer::StartAs(const std::string& name) {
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
    if (fMode == Mode::kSynchronous) {
      execlp("jackd", "jackd", "-S", "-n", name.c_str(), "-d", "dummy", "-r", rate.c_str(),
             "-p", period.c_str(), static_cast<char*>(nullptr));
    } else {
      execlp("jackd", "jackd", "-n", name.c_str(), "-d", "dummy", "-r", rate.c_str(), "-p",
             period.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  fPid = pid;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < giveUp) {
    const std::chrono::steady_clock::time_point probed = std::chrono::steady_clock::now();
    if (JackProbe::ServerRunning()) {
      fStarted = true;
      fAcceptedAt = probed;
      return Outcome::kStarted;
    }
    int status;
    if (waitpid(fPid, &status, WNOHANG) == fPid) {
      fPid = -1;
      const std::string said = Log().substr(std::min(logged, Log().size()));
      Outcome outcome = Outcome::kFailed;
      if (said.find("already active") != std::string::npos) outcome = Outcome::kNameTaken;
      if (said.find("Too many servers") != std::string::npos) outcome = Outcome::kRegistryFull;
      return outcome;
    }
    SleepMilliseconds(5);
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
