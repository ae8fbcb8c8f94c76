#include "platform/storage/AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Gives back the negated errno value, so 22 becomes -22, or B_ERROR when there is no positive
// code.
status_t Fail(std::string* error, const char* doing, int code) {
  if (error != nullptr) *error = std::string(doing) + ": " + std::strerror(code);
  return code > 0 ? -code : B_ERROR;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // write may take only part of the data: 4096 of 10000 bytes leaves 5904 for the next round.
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

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void FlushDirectory(const std::string& directory) {
  int dirfd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
}

// The file a path names once symbolic links are followed (a link to nothing names the
// file it would make); 0, or the errno that stopped it.
int FollowLinks(std::string path, std::string* target) {
  for (int hops = 0; hops < 40; hops++) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *target = path;
      return 0;
    }
    char link[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), link, sizeof link);
    if (length < 0) return errno;
    if (size_t(length) == sizeof link) return ENAMETOOLONG;
    std::string next(link, size_t(length));
    if (next.empty()) return ENOENT;
    // A relative link is relative to the folder it is in.
    if (next[0] != '/' && path.find('/') != std::string::npos)
      next = DirectoryOf(path) + "/" + next;
    path = next;
  }
  return ELOOP;
}

// Gives the new file `fd` the owner and group of the one it replaces; false when it
// cannot (only the owner may give a file away, and only to a group the user is in).
bool KeepOwner(int fd, const struct stat& old) {
  struct stat made;
  if (::fstat(fd, &made) != 0) return false;
  if (made.st_uid == old.st_uid && made.st_gid == old.st_gid) return true;
  return ::fchown(fd, old.st_uid, old.st_gid) == 0;
}

// Writes `contents` over the file itself, for a file the rename would part from its other
// names or give to another owner. A copy of the old contents is kept beside it until the
// new ones are on the disk, so a failure part way leaves them in "<name>~".
status_t WriteInPlace(const std::string& path, const struct stat& old, const std::string& contents,
                      std::string* error) {
  int source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (source < 0) return Fail(error, "cannot read it", errno);
  std::string previous;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(source, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int code = errno;
      ::close(source);
      return Fail(error, "cannot read it", code);
    }
    if (got == 0) break;
    previous.append(buffer, size_t(got));
  }
  ::close(source);

  // The copy is a file of its own (not written through a link of that name), for the one
  // who saves only.
  const std::string backup = path + AtomicFileWriter::kBackupTag;
  ::unlink(backup.c_str());
  const status_t copied = AtomicFileWriter::Write(backup, previous, error);
  if (copied != B_OK) return copied;
  ::chmod(backup.c_str(), old.st_mode & 0600);

  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int code = errno;
    ::unlink(backup.c_str());
    return Fail(error, "cannot write", code);
  }
  int code = 0;
  const char* doing = nullptr;
  if (!WriteAll(fd, contents.data(), contents.size()) ||
      ::ftruncate(fd, off_t(contents.size())) != 0) {
    code = errno;
    doing = "cannot write";
  } else if (::fsync(fd) != 0) {
    code = errno;
    doing = "cannot flush it to the disk";
  }
  if (::close(fd) != 0 && doing == nullptr) {
    code = errno;
    doing = "cannot write";
  }
  if (doing != nullptr) {
    const size_t slash = backup.rfind('/');
    const std::string kept = slash == std::string::npos ? backup : backup.substr(slash + 1);
    const status_t failed = Fail(error, doing, code);
    if (error != nullptr) *error += " (the old contents are in " + kept + ")";
    return failed;
  }
  ::unlink(backup.c_str());
  FlushDirectory(DirectoryOf(path));
  return B_OK;
}

}  // namespace

status_t AtomicFileWriter::Write(const std::string& given, const std::string& contents,
                                 std::string* error) {
  if (given.empty()) return Fail(error, "no file name", EINVAL);
  // Through a symbolic link the file it names is replaced, and the link stays.
  std::string path;
  if (const int code = FollowLinks(given, &path))
    return Fail(error, "cannot follow the link", code);
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return Fail(error, "no file name", EISDIR);

  // The old file's mode, or the mode a new file would get.
  mode_t mode;
  struct stat old;
  const bool replacing = ::stat(path.c_str(), &old) == 0;
  if (replacing) {
    if (!S_ISREG(old.st_mode)) return Fail(error, "not a plain file", EISDIR);
    mode = old.st_mode & 07777;
    // A rename would leave the file's other names (hard links) with the old contents.
    if (old.st_nlink > 1) return WriteInPlace(path, old, contents, error);
  } else {
    mode = 0666 & ~CreationMask();
  }

  std::string temporary = directory + "/." + name + kTemporaryTag + "XXXXXX";
  std::vector<char> buffer(temporary.begin(), temporary.end());
  buffer.push_back('\0');
  int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return Fail(error, "cannot create a file beside it", errno);
  temporary = buffer.data();

  // A file that cannot keep its owner and group through a rename is written in place.
  if (replacing && !KeepOwner(fd, old)) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return WriteInPlace(path, old, contents, error);
  }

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
  FlushDirectory(directory);
  return B_OK;
}
