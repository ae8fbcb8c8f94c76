/*
 * Runs a driver process and turns its output into a growing list of parsed lines. A reader thread
 * appends to the list under fLock and signals fChanged; the waiting calls sleep on that signal and
 * test the list again. Command pairs a request with its reply by counting answer lines, so
 * commands must be sent one at a time.
 */
#include "harness/CopyProcess.h"

#include <unistd.h>

#include <chrono>

namespace {

// These kinds count as replies. A reply of another kind would leave Command waiting until its
// limit, and an unasked line of one of these kinds would be taken for the next command's reply.
bool IsAnswer(const CopyLine& line) {
  return line.kind == "ok" || line.kind == "menu" || line.kind == "pong" || line.kind == "error" ||
         line.kind == "shown" || line.kind == "lateness";
}

}  // namespace

CopyProcess::~CopyProcess() {
  // The end of input asks the copy to finish, and Wait kills it after five seconds. The reader is
  // joined afterwards, because its read ends once the output pipe has no writer left.
  if (fChild.Running()) {
    fChild.CloseInput();
    fChild.Wait(5000);
  }
  if (fReader.joinable()) fReader.join();
}

bool CopyProcess::Start(const std::string& driver, const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {driver};
  all.insert(all.end(), arguments.begin(), arguments.end());
  // What the copy says on standard error comes among its lines (kind "#" for the line of a
  // link it dropped).
  if (!fChild.Start(all, ChildProcess::StandardError::kIntoOutput)) return false;
  fReader = std::thread([this] { ReadLoop(); });
  return WaitFor("ready", nullptr, 1);
}

std::string CopyProcess::Label() const { return "# " + std::to_string(fChild.Pid()); }

void CopyProcess::ReadLoop() {
  std::string pending;
  char buffer[8192];
  for (;;) {
    ssize_t length = read(fChild.OutputFd(), buffer, sizeof buffer);
    if (length <= 0) break;
    pending.append(buffer, size_t(length));
    size_t start = 0;
    std::vector<CopyLine> parsed;
    // Only complete lines are parsed: from "ab\ncd" the line "ab" is taken, and "cd" waits for the
    // next read.
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      parsed.push_back(CopyLine::Parse(pending.substr(start, end - start)));
    pending.erase(0, start);
    if (parsed.empty()) continue;
    {
      // Parsing is done before the lock is taken, so it is held only briefly. The answer count and
      // the lines change together, which Command relies on when it searches by number.
      std::lock_guard<std::mutex> lock(fLock);
      for (CopyLine& line : parsed) {
        if (IsAnswer(line)) fAnswers++;
        fLines.push_back(std::move(line));
      }
    }
    fChanged.notify_all();
  }
  {
    // Wakes a Command that would otherwise wait out its whole limit for a process that can no
    // longer answer.
    std::lock_guard<std::mutex> lock(fLock);
    fEnded = true;
  }
  fChanged.notify_all();
}

std::string CopyProcess::Command(const std::string& command, int limitMs) {
  if (fChild.InputFd() < 0) return "";
  size_t answers;
  {
    std::lock_guard<std::mutex> lock(fLock);
    // The count is taken before the command is written; taken afterwards, it could already include
    // a quick answer, and the wait would look for one too many.
    answers = fAnswers;
  }
  std::string text = command + "\n";
  if (write(fChild.InputFd(), text.data(), text.size()) != ssize_t(text.size())) return "";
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

// Returns a copy, so the caller can walk it without the lock while the reader goes on appending.
// An index past the end gives an empty list.
std::vector<CopyLine> CopyProcess::Lines(size_t from) const {
  std::lock_guard<std::mutex> lock(fLock);
  if (from >= fLines.size()) return {};
  return std::vector<CopyLine>(fLines.begin() + long(from), fLines.end());
}

size_t CopyProcess::LineCount() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fLines.size();
}

// The predicate runs with fLock held, so it must not call Lines, LineCount or Command, which would
// lock the same mutex again.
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

// The limit applies first to the answer and then to the exit. The answer itself is ignored; only
// an exit code of 0 counts as success.
bool CopyProcess::Quit(int limitMs) {
  if (!fChild.Running()) return true;
  Command("quit", limitMs);
  return fChild.Wait(limitMs) == 0;
}
