/*
 * Moves a pattern between a path and memory, leaving the text format to TPattern and the replacing
 * of files to AtomicFileWriter. Both directions collect a bare cause first and add the action and
 * printable path only on failure. No state is kept between calls.
 */
#include "app/TPatternFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/TPattern.h"
#include "platform/kernel/PrintableText.h"
#include "platform/storage/AtomicFileWriter.h"

bool TPatternFile::Read(const std::string& path, TPattern* pattern, std::string* error) {
  std::string reason;
  // O_NONBLOCK keeps a FIFO without a writer from hanging the open; the type is checked
  // afterwards, on the descriptor itself.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    reason = std::strerror(errno);
  } else {
    struct stat info;
    std::string text;
    if (::fstat(fd, &info) != 0) {
      reason = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
      reason = "not a plain file";
    } else if (info.st_size > kMaxSize) {
      reason = "too large to be a pattern";
    } else {
      char buffer[8192];
      for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          reason = std::strerror(errno);
          break;
        }
        if (got == 0) break;
        text.append(buffer, size_t(got));
        // The file can grow after fstat, so the limit is checked again: 1048576 bytes pass, one
        // more is refused.
        if (long(text.size()) > kMaxSize) {
          reason = "too large to be a pattern";
          break;
        }
      }
    }
    ::close(fd);
    // An empty `reason` means success so far; an earlier cause is kept.
    if (reason.empty() && text.empty()) reason = "empty file";
    if (reason.empty()) {
      if (TPattern::FromText(text, pattern, &reason)) return true;
    }
  }
  if (error != nullptr) *error = "cannot open " + PrintableText::Of(path) + ": " + reason;
  return false;
}

bool TPatternFile::Write(const std::string& path, const TPattern& pattern, std::string* error) {
  std::string reason;
  if (AtomicFileWriter::Write(path, pattern.ToText(), &reason) == 0) return true;
  if (error != nullptr) *error = "cannot save " + PrintableText::Of(path) + ": " + reason;
  return false;
}

std::string TPatternFile::ShownName(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "/a/b.orlo" gives "b.orlo"; a path ending in a slash gives "".
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
