#include "platform/storage/AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

status_t Fail(std::string* error, const char* doing, int code) {
  if (error != nullptr) *error = std::string(doing) + ": " + std::strerror(code);
  return code > 0 ? -code : B_ERROR;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= size_t(written);
  }
  return true;
}

// The process's file creation mask, read without changing it. umask() tells the mask only
// by setting another, and a file another thread created meanwhile would get that one; the
// kernel shows the mask in /proc/self/status (Linux 4.7 on). Without it, the temporary
// file's own mode stands: readable by the owner only.
mode_t CreationMask() {
  int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 077;
  std::string status;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    status.append(buffer, size_t(got));
  }
  ::close(fd);
  static const char kField[] = "\nUmask:";
  const size_t at = status.find(kField);
  if (at == std::string::npos) return 077;
  char* end = nullptr;
  const unsigned long mask = std::strtoul(status.c_str() + at + sizeof kField - 1, &end, 8);
  if (end == status.c_str() + at + sizeof kField - 1 || mask > 0777) return 077;
  return mode_t(mask);
}

}  // namespace

status_t AtomicFileWriter::Write(const std::string& path, const std::string& contents,
                                 std::string* error) {
  if (path.empty()) return Fail(error, "no file name", EINVAL);
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return Fail(error, "no file name", EISDIR);

  // The old file's mode, or the mode a new file would get.
  mode_t mode;
  struct stat old;
  if (::stat(path.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) return Fail(error, "not a plain file", EISDIR);
    mode = old.st_mode & 07777;
  } else {
    mode = 0666 & ~CreationMask();
  }

  std::string temporary = directory + "/." + name + kTemporaryTag + "XXXXXX";
  std::vector<char> buffer(temporary.begin(), temporary.end());
  buffer.push_back('\0');
  int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return Fail(error, "cannot create a file beside it", errno);
  temporary = buffer.data();

  int code = 0;
  const char* doing = nullptr;
  if (!WriteAll(fd, contents.data(), contents.size())) {
    code = errno;
    doing = "cannot write";
  } else if (::fchmod(fd, mode) != 0) {
    code = errno;
    doing = "cannot set its mode";
  } else if (::fsync(fd) != 0) {
    code = errno;
    doing = "cannot flush it to the disk";
  }
  if (::close(fd) != 0 && doing == nullptr) {
    code = errno;
    doing = "cannot write";
  }
  if (doing == nullptr && ::rename(temporary.c_str(), path.c_str()) != 0) {
    code = errno;
    doing = "cannot replace it";
  }
  if (doing != nullptr) {
    ::unlink(temporary.c_str());
    return Fail(error, doing, code);
  }

  // The rename is on the disk once the directory is.
  int dirfd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
  return B_OK;
}
