#include "harness/CopyProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace {

bool IsAnswer(const CopyLine& line) {
  return line.kind == "ok" || line.kind == "menu" || line.kind == "pong" || line.kind == "error" ||
         line.kind == "shown" || line.kind == "lateness";
}

}  // namespace

CopyProcess::~CopyProcess() {
  if (fPid > 0) {
    if (fIn >= 0) close(fIn);
    fIn = -1;
    Reap(false, 5000);
  }
  if (fIn >= 0) close(fIn);
  if (fReader.joinable()) fReader.join();
  if (fOut >= 0) close(fOut);
}

bool CopyProcess::Start(const std::string& driver, const std::vector<std::string>& arguments) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  std::vector<std::string> all = {driver};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);

  fPid = fork();
  if (fPid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    // What the copy says on standard error comes among its lines (kind "#" for the line
    // of a link it dropped).
    dup2(out[1], STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  fIn = in[1];
  fOut = out[0];
  if (fPid < 0) return false;
  fReader = std::thread([this] { ReadLoop(); });
  return WaitFor("ready", nullptr, 1);
}

std::string CopyProcess::Label() const { return "# " + std::to_string(fPid); }

void CopyProcess::ReadLoop() {
  std::string pending;
  char buffer[8192];
  for (;;) {
    ssize_t length = read(fOut, buffer, sizeof buffer);
    if (length <= 0) break;
    pending.append(buffer, size_t(length));
    size_t start = 0;
    std::vector<CopyLine> parsed;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      parsed.push_back(CopyLine::Parse(pending.substr(start, end - start)));
    pending.erase(0, start);
    if (parsed.empty()) continue;
    {
      std::lock_guard<std::mutex> lock(fLock);
      for (CopyLine& line : parsed) {
        if (IsAnswer(line)) fAnswers++;
        fLines.push_back(std::move(line));
      }
    }
    fChanged.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(fLock);
    fEnded = true;
  }
  fChanged.notify_all();
}

std::string CopyProcess::Command(const std::string& command, int limitMs) {
  if (fIn < 0) return "";
  size_t answers;
  {
    std::lock_guard<std::mutex> lock(fLock);
    answers = fAnswers;
  }
  std::string text = command + "\n";
  if (write(fIn, text.data(), text.size()) != ssize_t(text.size())) return "";
  std::unique_lock<std::mutex> lock(fLock);
  if (!fChanged.wait_for(lock, std::chrono::milliseconds(limitMs),
                         [&] { return fAnswers > answers || fEnded; }))
    return "";
  // The answer to this command is the (answers + 1)-th answer line.
  size_t seen = 0;
  for (const CopyLine& line : fLines) {
    if (!IsAnswer(line)) continue;
    if (++seen == answers + 1) return line.text;
  }
  return "";
}

std::vector<CopyLine> CopyProcess::Lines(size_t from) const {
  std::lock_guard<std::mutex> lock(fLock);
  if (from >= fLines.size()) return {};
  return std::vector<CopyLine>(fLines.begin() + long(from), fLines.end());
}

size_t CopyProcess::LineCount() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fLines.size();
}

bool CopyProcess::WaitUntil(const std::function<bool(const std::vector<CopyLine>&)>& ready,
                            int limitMs) const {
  std::unique_lock<std::mutex> lock(fLock);
  return fChanged.wait_for(lock, std::chrono::milliseconds(limitMs),
                           [&] { return ready(fLines); });
}

bool CopyProcess::WaitFor(const char* kind, const char* code, size_t count, size_t from,
                          int limitMs) const {
  return WaitUntil(
      [&](const std::vector<CopyLine>& lines) {
        size_t seen = 0;
        for (size_t i = from; i < lines.size(); i++)
          if (lines[i].Is(kind, code)) seen++;
        return seen >= count;
      },
      limitMs);
}

bool CopyProcess::Quit(int limitMs) {
  if (fPid <= 0) return true;
  Command("quit", limitMs);
  bool clean = true;
  Reap(false, limitMs);
  if (fPid > 0) {
    clean = false;
    Reap(true, limitMs);
  }
  return clean && fStatus == 0;
}

// Waits for the process to end (killing it first when `force`, or when it has not ended
// within the limit).
void CopyProcess::Reap(bool force, int limitMs) {
  if (fPid <= 0) return;
  if (force) kill(fPid, SIGKILL);
  int status = 0;
  for (int waited = 0;; waited += 10) {
    pid_t done = waitpid(fPid, &status, WNOHANG);
    if (done == fPid) break;
    if (done < 0) {
      fPid = -1;
      return;
    }
    if (waited >= limitMs) {
      kill(fPid, SIGKILL);
      waitpid(fPid, &status, 0);
      break;
    }
    usleep(10000);
  }
  fPid = -1;
  fStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}
