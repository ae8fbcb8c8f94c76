/*
 * Swaps an unlinked temporary file in for fd 2 from construction to destruction, so output from
 * C++ streams and C libraries alike can be read back while the capture still runs. Text() rereads
 * that file from its start on each call, and Lines() counts matches over it.
 */
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// What a process writes on standard error while it lives (a file in place of fd 2).
class ErrorCapture {
public:
  ErrorCapture() {
    char path[] = "/tmp/orlo-midi-input-XXXXXX";
    fFd = mkstemp(path);
    unlink(path);
    fflush(stderr);
    fSaved = dup(STDERR_FILENO);
    dup2(fFd, STDERR_FILENO);
  }
  ~ErrorCapture() {
    fflush(stderr);
    dup2(fSaved, STDERR_FILENO);
    close(fSaved);
    close(fFd);
  }
  std::string Text() const {
    fflush(stderr);
    std::string text;
    char buffer[4096];
    ssize_t got;
    off_t at = 0;
    // pread leaves the file offset shared with stderr alone, so later writes still append.
    while ((got = pread(fFd, buffer, sizeof buffer, at)) > 0) {
      text.append(buffer, size_t(got));
      at += got;
    }
    return text;
  }
  int Lines(const std::string& containing) const {
    const std::string text = Text();
    int lines = 0;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (text.substr(start, end - start).find(containing) != std::string::npos) lines++;
      start = end + 1;
    }
    return lines;
  }

private:
  int fFd = -1;
  int fSaved = -1;
};

