/*
 * Turns a signature into a checked directory and finds the live sockets in it. Prepare() builds
 * the path from BaseDirectory() and DirectoryName() and checks both levels; ListCopies() walks the
 * result, sorting entries by name, file type, owner and whether the process still answers, and
 * deletes stale ones on the way. The remaining functions fill socket addresses and identify peers.
 * Nothing is cached, so each call sees the file system and environment as they are then.
 */
#include "platform/app/SocketDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/kernel/AppIdentity.h"

namespace {

// The name becomes part of a socket path, which has to fit in sun_path.
constexpr size_t kMaxEscapedName = 64;

// Checks (and with `create`, makes) a directory that only this user may use.
bool CheckPrivateDirectory(const std::string& path, bool create, std::string* problem) {
  // A directory that already exists is no error here; the checks below decide whether it will do.
  if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *problem = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Saved because building the message may change errno.
    int error = errno;
    if (error == ELOOP) {
      *problem = path + " is a symbolic link";
    } else if (error == ENOTDIR) {
      *problem = path + " is not a directory";
    } else {
      *problem = path + ": " + std::strerror(error);
    }
    return false;
  }
  struct stat info;
  int result = fstat(fd, &info);
  close(fd);
  if (result != 0) {
    *problem = path + ": " + std::strerror(errno);
    return false;
  }
  if (info.st_uid != getuid()) {
    *problem = path + " is owned by another user";
    return false;
  }
  // Any group or other bit refuses the directory: 0750 & 077 leaves 050, while 0700 leaves 0.
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", unsigned(info.st_mode & 07777));
    *problem = path + " is open to other users (mode " + mode + ")";
    return false;
  }
  return true;
}

// "<pid>.sock" or "<pid>.tmp" written exactly as we write them; 0 for anything else.
team_id ParseEntry(const char* name, bool* temporary) {
  const char* dot = std::strchr(name, '.');
  // At most nine digits, so the number can't overflow a team_id.
  if (dot == nullptr || dot == name || dot - name > 9) return 0;
  long pid = 0;
  for (const char* p = name; p < dot; p++) {
    if (*p < '0' || *p > '9') return 0;
    pid = pid * 10 + (*p - '0');
  }
  // Writing the number back rejects leading zeros: "007.sock" parses as 7, one digit against
  // three.
  if (pid <= 0 || std::to_string(pid).size() != size_t(dot - name)) return 0;
  if (std::strcmp(dot, ".sock") == 0) {
    *temporary = false;
  } else if (std::strcmp(dot, ".tmp") == 0) {
    *temporary = true;
  } else {
    return 0;
  }
  return team_id(pid);
}

// Signal 0 only tests for existence. EPERM means the process exists under another user, so ESRCH
// alone counts as gone.
bool ProcessGone(team_id pid) { return kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

}  // namespace

SocketDirectory::SocketDirectory(std::string baseOverride)
    : fBaseOverride(std::move(baseOverride)) {}

std::string SocketDirectory::BaseDirectory() const {
  if (!fBaseOverride.empty()) return fBaseOverride;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  const std::string data = AppIdentity::Current().dataDirectory;
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/" + data;
  return "/tmp/" + data + "-" + std::to_string(getuid());
}

std::string SocketDirectory::DirectoryName(const char* signature) {
  if (signature == nullptr || signature[0] == 0) return std::string();
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char* p = signature; *p != 0; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    // '%' is itself escaped, which keeps different signatures apart, and so is a leading '.', so
    // that ".." becomes "%2E." and can't name the parent directory. "a/b" becomes "a%2Fb".
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || (c == '.' && p != signature);
    if (plain) {
      escaped += char(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    }
  }
  if (escaped.size() <= kMaxEscapedName) return escaped;
  // The hash covers the signature's own bytes, not the escaped form.
  uint64 hash = 0xcbf29ce484222325ull;
  for (const char* p = signature; *p != 0; p++) {
    hash ^= static_cast<unsigned char>(*p);
    hash *= 0x100000001b3ull;
  }
  // Room for "=", 16 digits and the terminator. An escaped name never contains "=", since that
  // byte is written as %3D, so the two forms can't clash.
  char name[18];
  std::snprintf(name, sizeof(name), "=%016llx", static_cast<unsigned long long>(hash));
  return name;
}

std::string SocketDirectory::Prepare(const char* signature, bool create,
                                     std::string* problem) const {
  std::string name = DirectoryName(signature);
  if (name.empty()) {
    *problem = "no application signature";
    return std::string();
  }
  std::string base = BaseDirectory();
  // The outer level comes first: mkdir() makes one level only, and whoever could write to the
  // outer directory could replace the inner one.
  if (!CheckPrivateDirectory(base, create, problem)) return std::string();
  std::string directory = base + "/" + name;
  if (!CheckPrivateDirectory(directory, create, problem)) return std::string();
  return directory;
}

std::vector<team_id> SocketDirectory::ListCopies(const char* signature, bool selfListens) const {
  std::vector<team_id> teams;
  const team_id self = team_id(getpid());
  std::string problem;
  // Listing creates nothing; a directory that is absent or refused gives an empty list, and the
  // reason is dropped.
  std::string directory = Prepare(signature, false, &problem);
  DIR* listing = directory.empty() ? nullptr : opendir(directory.c_str());
  if (listing == nullptr) return teams;
  int dirFd = dirfd(listing);
  const uid_t uid = getuid();
  while (dirent* entry = readdir(listing)) {
    bool temporary = false;
    team_id pid = ParseEntry(entry->d_name, &temporary);
    if (pid == 0) continue;
    struct stat info;
    if (fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISSOCK(info.st_mode) || info.st_uid != uid) {
      continue;  // not something a copy of ours left here
    }
    if (pid == self) {
      // Ours while we listen; otherwise left behind by an earlier process with our id.
      if (!selfListens) unlinkat(dirFd, entry->d_name, 0);
      continue;
    }
    if (temporary) {
      // A copy between binding and listening, or one that died there.
      if (ProcessGone(pid)) unlinkat(dirFd, entry->d_name, 0);
      continue;
    }
    // The process id is tested first, which spares a connection attempt. The attempt is still
    // needed when the id now belongs to an unrelated process: that one exists, but the old socket
    // refuses.
    if (ProcessGone(pid) || SocketRefuses(directory + "/" + entry->d_name)) {
      unlinkat(dirFd, entry->d_name, 0);
      continue;
    }
    // Ids are collected in readdir() order, which is not sorted.
    teams.push_back(pid);
  }
  closedir(listing);
  return teams;
}

bool SocketDirectory::FillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  // The path needs one byte more for its terminator, so a path exactly as long as sun_path is
  // already too long.
  if (path.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool SocketDirectory::SocketRefuses(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, &address)) return false;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // Only a definite refusal counts. Other failures, such as a full backlog (EAGAIN), return false,
  // because ListCopies() deletes the socket on true and would cut off a live copy.
  bool refused = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 &&
                 errno == ECONNREFUSED;
  close(fd);
  return refused;
}

team_id SocketDirectory::PeerOfSameUser(int fd) {
  ucred credentials;
  socklen_t length = sizeof(credentials);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return 0;
  if (length != sizeof(credentials) || credentials.uid != getuid()) return 0;
  // The kernel reports process id 0 for a peer that has no id in this PID namespace; such a peer
  // is treated as unknown.
  return credentials.pid > 0 ? team_id(credentials.pid) : 0;
}
