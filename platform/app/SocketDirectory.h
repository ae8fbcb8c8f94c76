#pragma once
#include <sys/un.h>

#include <string>
#include <vector>

#include "platform/kernel/OS.h"

// Where running copies find each other: every copy listens on "<pid>.sock" in the
// directory of its signature, inside the per-user directory $XDG_RUNTIME_DIR/<data> (or
// /tmp/<data>-<uid> when XDG_RUNTIME_DIR is unset or not absolute), <data> being the
// application's data directory name (AppIdentity). Both directories are created with mode
// 0700 and are
// refused when another user owns them, when group or others have any access to them, or
// when they are symbolic links. A socket is bound under the temporary name "<pid>.tmp" and
// renamed once it listens, so a "<pid>.sock" that refuses connections belongs to a copy
// that has gone.
class SocketDirectory {
public:
  // `baseOverride` replaces the per-user directory; empty means the default above.
  explicit SocketDirectory(std::string baseOverride = std::string());

  // The per-user directory in use now.
  std::string BaseDirectory() const;
  // The directory name of a signature: the signature with every byte other than letters,
  // digits, '-', '_' and a '.' that is not the first written as %XX; when that is longer
  // than 64 characters, "=" followed by the 16 hex digits of the signature's 64-bit FNV-1a
  // hash. Empty for an empty signature.
  static std::string DirectoryName(const char* signature);
  // The signature's directory after checking both levels (making them with `create`), or
  // "" with *problem set.
  std::string Prepare(const char* signature, bool create, std::string* problem) const;

  // The copies whose sockets listen in the signature's directory, this process left out;
  // removes what copies that have gone left behind. `selfListens`: this process's own
  // socket there is live, else it is a leftover of an earlier process with the same id.
  std::vector<team_id> ListCopies(const char* signature, bool selfListens) const;

  // A socket address for `path`; false when the path is too long for one.
  static bool FillAddress(const std::string& path, sockaddr_un* address);
  // True when nobody listens on the socket at `path` any more.
  static bool SocketRefuses(const std::string& path);
  // The process at the other end of a connected socket when it belongs to this user; 0
  // otherwise.
  static team_id PeerOfSameUser(int fd);

private:
  const std::string fBaseOverride;
};
