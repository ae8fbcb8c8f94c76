#include "platform/app/SocketTransport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/app/Application.h"
#include "platform/app/PeerBudget.h"

namespace {

// Connections a listener keeps open at once; further ones are closed on arrival.
constexpr size_t kMaxPeers = 256;
// Packets read from one peer before the others get their turn.
constexpr int kReadBatch = 32;
// While the application's queue is full, the listener looks again this often (ms).
constexpr int kThrottlePollMs = 2;
// When no descriptor is left for a new connection, accepting is tried again this often (ms).
constexpr int kAcceptRetryMs = 50;
constexpr int kListenBacklog = 64;
constexpr size_t kMaxEscapedName = 64;
// What a connection may have sent that the other copy has not read yet (the kernel doubles
// it). Small, so that a copy that stops reading holds only a few messages, which are out
// of date by the time it reads them; raised for a larger packet.
constexpr int kSendBuffer = 4096;

// Transport timeouts run on the real monotonic clock, whatever time source the loopers use:
// the other copy lives in real time.
bigtime_t Now() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bigtime_t DeadlineAfter(bigtime_t timeout) {
  if (timeout == B_INFINITE_TIMEOUT) return B_INFINITE_TIMEOUT;
  if (timeout < 0) timeout = 0;
  bigtime_t now = Now();
  return timeout > B_INFINITE_TIMEOUT - now ? B_INFINITE_TIMEOUT : now + timeout;
}

// Milliseconds for poll() until `deadline`, rounded up; -1 for no deadline.
int PollMsUntil(bigtime_t deadline) {
  if (deadline == B_INFINITE_TIMEOUT) return -1;
  bigtime_t left = deadline - Now();
  if (left <= 0) return 0;
  bigtime_t ms = (left + 999) / 1000;
  return ms > 60000 ? 60000 : int(ms);
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Checks (and with `create`, makes) a directory that only this user may use.
bool CheckPrivateDirectory(const std::string& path, bool create, std::string* problem) {
  if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *problem = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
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
  if (dot == nullptr || dot == name || dot - name > 9) return 0;
  long pid = 0;
  for (const char* p = name; p < dot; p++) {
    if (*p < '0' || *p > '9') return 0;
    pid = pid * 10 + (*p - '0');
  }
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

bool ProcessGone(team_id pid) { return kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

// True when nobody listens on the socket at `path` any more.
bool SocketRefuses(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, &address)) return false;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool refused = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 &&
                 errno == ECONNREFUSED;
  close(fd);
  return refused;
}

// The process at the other end when it belongs to this user; 0 otherwise.
team_id PeerOfSameUser(int fd) {
  ucred credentials;
  socklen_t length = sizeof(credentials);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return 0;
  if (length != sizeof(credentials) || credentials.uid != getuid()) return 0;
  return credentials.pid > 0 ? team_id(credentials.pid) : 0;
}

bool PeerIsSameUser(int fd) { return PeerOfSameUser(fd) != 0; }

}  // namespace

SocketTransport::SocketTransport(std::string baseDirectory)
    : fBaseOverride(std::move(baseDirectory)) {}

SocketTransport::~SocketTransport() {
  StopListening();
  for (auto& entry : fConnections) {
    if (entry.second->fd >= 0) close(entry.second->fd);
  }
}

std::string SocketTransport::BaseDirectory() const {
  if (!fBaseOverride.empty()) return fBaseOverride;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/orlo";
  return "/tmp/orlo-" + std::to_string(getuid());
}

std::string SocketTransport::DirectoryName(const char* signature) {
  if (signature == nullptr || signature[0] == 0) return std::string();
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char* p = signature; *p != 0; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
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
  uint64 hash = 0xcbf29ce484222325ull;
  for (const char* p = signature; *p != 0; p++) {
    hash ^= static_cast<unsigned char>(*p);
    hash *= 0x100000001b3ull;
  }
  char name[18];
  std::snprintf(name, sizeof(name), "=%016llx", static_cast<unsigned long long>(hash));
  return name;
}

std::string SocketTransport::PrepareDirectory(const char* signature, bool create,
                                              std::string* problem) const {
  std::string name = DirectoryName(signature);
  if (name.empty()) {
    *problem = "no application signature";
    return std::string();
  }
  std::string base = BaseDirectory();
  if (!CheckPrivateDirectory(base, create, problem)) return std::string();
  std::string directory = base + "/" + name;
  if (!CheckPrivateDirectory(directory, create, problem)) return std::string();
  return directory;
}

bool SocketTransport::ListeningFor(const char* signature) const {
  std::lock_guard<std::mutex> guard(fStateLock);
  return !fListenSignature.empty() && fListenSignature == signature;
}

// --- Receiving -----------------------------------------------------------------------

status_t SocketTransport::Listen(BApplication* app) {
  StopListening();
  if (app == nullptr) return B_BAD_VALUE;

  std::string problem;
  std::string directory = PrepareDirectory(app->Signature(), true, &problem);
  std::string pid = std::to_string(getpid());
  std::string temporary = directory + "/" + pid + ".tmp";
  std::string final = directory + "/" + pid + ".sock";
  sockaddr_un address;
  if (!directory.empty() && !FillAddress(final, &address)) {
    problem = "socket path too long: " + final;
    directory.clear();
  }
  if (!directory.empty() && access(final.c_str(), F_OK) == 0 && !SocketRefuses(final)) {
    // Someone listens there: a copy with the same process id in another PID namespace
    // that shares this directory. Its socket stays; this copy goes without links.
    problem = final + " belongs to another running copy with the same process id";
    directory.clear();
  }
  int listenFd = -1;
  if (!directory.empty()) {
    unlink(temporary.c_str());
    FillAddress(temporary, &address);
    listenFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0 ||
        bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        chmod(temporary.c_str(), 0600) != 0 || listen(listenFd, kListenBacklog) != 0 ||
        rename(temporary.c_str(), final.c_str()) != 0) {
      problem = final + ": " + std::strerror(errno);
      if (listenFd >= 0) close(listenFd);
      unlink(temporary.c_str());
      listenFd = -1;
    }
  }
  int wakeFd = listenFd >= 0 ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
  if (listenFd >= 0 && wakeFd < 0) {
    problem = std::string("eventfd: ") + std::strerror(errno);
    close(listenFd);
    unlink(final.c_str());
    listenFd = -1;
  }
  if (listenFd < 0) {
    std::fprintf(stderr, "Not linking with other running copies: %s\n", problem.c_str());
    return B_ERROR;
  }

  fApp = app;
  fListenFd = listenFd;
  fWakeFd = wakeFd;
  fSocketPath = final;
  {
    std::lock_guard<std::mutex> guard(fStateLock);
    fListenSignature = app->Signature();
  }
  fListener = std::thread(&SocketTransport::ListenLoop, this);
  return B_OK;
}

void SocketTransport::StopListening() {
  if (!fListener.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(fStateLock);
    fListenSignature.clear();
  }
  uint64 one = 1;
  while (write(fWakeFd, &one, sizeof(one)) < 0 && errno == EINTR) {
  }
  fListener.join();
  unlink(fSocketPath.c_str());
  close(fListenFd);
  close(fWakeFd);
  fListenFd = -1;
  fWakeFd = -1;
  fSocketPath.clear();
  fApp = nullptr;
}

void SocketTransport::ListenLoop() {
  pthread_setname_np(pthread_self(), "remote-listener");
  std::vector<Peer> peers;
  std::vector<pollfd> fds;
  std::vector<char> buffer(BMessage::kMaxFlattenedSize);
  bool acceptStalled = false;
  for (;;) {
    bool throttled = fApp->RemoteBacklog() >= fApp->Capacity();
    fds.clear();
    fds.push_back({fWakeFd, POLLIN, 0});
    // Out of descriptors, new connections wait in the backlog for a while.
    fds.push_back({fListenFd, short(acceptStalled ? 0 : POLLIN), 0});
    // A peer past its budget is not read until the application has handled some of it.
    bool held = false;
    if (!throttled) {
      for (const Peer& peer : peers) {
        bool room = peer.budget->HasRoom();
        held = held || !room;
        fds.push_back({peer.fd, short(room ? POLLIN : 0), 0});
      }
    }
    int wait = throttled || held ? kThrottlePollMs : acceptStalled ? kAcceptRetryMs : -1;
    int ready = poll(fds.data(), nfds_t(fds.size()), wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) break;
    if (acceptStalled || (fds[1].revents & POLLIN)) acceptStalled = !AcceptPeers(&peers);
    for (size_t i = 2; i < fds.size(); i++) {
      // A held peer that hung up still has its packets to read once it has room.
      if (fds[i].revents == 0 || fds[i].events == 0) continue;
      auto peer = std::find_if(peers.begin(), peers.end(),
                               [&](const Peer& p) { return p.fd == fds[i].fd; });
      if (!ReadPeer(*peer, fds[i].revents, &buffer)) {
        close(peer->fd);
        PeerBudget::Close(peer->budget);
        peers.erase(peer);
      }
    }
  }
  for (const Peer& peer : peers) {
    close(peer.fd);
    PeerBudget::Close(peer.budget);
  }
}

bool SocketTransport::AcceptPeers(std::vector<Peer>* peers) {
  for (;;) {
    int fd = accept4(fListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    team_id team = PeerOfSameUser(fd);
    PeerBudget* budget = team != 0 && peers->size() < kMaxPeers ? PeerBudget::Open(team) : nullptr;
    if (budget == nullptr) {
      close(fd);
      continue;
    }
    peers->push_back(Peer{fd, budget});
  }
}

bool SocketTransport::ReadPeer(const Peer& peer, short revents, std::vector<char>* buffer) {
  const int fd = peer.fd;
  if (!(revents & POLLIN)) return false;  // hung up or failed with nothing left to read
  for (int i = 0; i < kReadBatch; i++) {
    if (fApp->RemoteBacklog() >= fApp->Capacity() || !peer.budget->HasRoom()) return true;
    ssize_t length = recv(fd, buffer->data(), buffer->size(), MSG_DONTWAIT | MSG_TRUNC);
    if (length < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    if (length == 0) {
      // Either the peer has closed, or it sent an empty packet, which is dropped.
      if (revents & (POLLHUP | POLLRDHUP | POLLERR)) return false;
      continue;
    }
    if (size_t(length) > buffer->size()) continue;  // oversized: the kernel cut it, drop it
    BMessage message;
    if (message.Unflatten(buffer->data(), size_t(length)) != B_OK) continue;
    message.ChargeTo(peer.budget, size_t(length));
    fApp->PostRemoteMessage(&message);
  }
  return true;
}

// --- Sending -------------------------------------------------------------------------

// Holds a connection for one send; released when it goes out of scope.
class SocketTransport::ConnectionClaim {
public:
  explicit ConnectionClaim(Connection* connection) : fConnection(connection) {}
  ~ConnectionClaim() {
    if (!fHeld) return;
    {
      std::lock_guard<std::mutex> guard(fConnection->lock);
      fConnection->busy = false;
    }
    fConnection->free.notify_one();
  }

  // False when the connection stays busy past `deadline`.
  bool Wait(bigtime_t deadline) {
    std::unique_lock<std::mutex> guard(fConnection->lock);
    auto available = [this] { return !fConnection->busy; };
    if (deadline == B_INFINITE_TIMEOUT) {
      fConnection->free.wait(guard, available);
    } else if (!fConnection->free.wait_until(
                   guard,
                   std::chrono::steady_clock::time_point(std::chrono::microseconds(deadline)),
                   available)) {
      return false;
    }
    fConnection->busy = true;
    fHeld = true;
    return true;
  }

private:
  Connection* fConnection;
  bool fHeld = false;
};

std::shared_ptr<SocketTransport::Connection> SocketTransport::ConnectionFor(
    const std::string& key) {
  std::lock_guard<std::mutex> guard(fCacheLock);
  std::shared_ptr<Connection>& slot = fConnections[key];
  if (!slot) slot = std::make_shared<Connection>();
  return slot;
}

void SocketTransport::DropConnection(const std::string& key,
                                     const std::shared_ptr<Connection>& connection) {
  std::lock_guard<std::mutex> guard(fCacheLock);
  auto it = fConnections.find(key);
  if (it != fConnections.end() && it->second == connection) fConnections.erase(it);
}

status_t SocketTransport::Connect(const char* signature, team_id team, bigtime_t deadline,
                                  int* fd) const {
  std::string problem;
  std::string directory = PrepareDirectory(signature, false, &problem);
  if (directory.empty()) return B_BAD_PORT_ID;
  sockaddr_un address;
  if (!FillAddress(directory + "/" + std::to_string(team) + ".sock", &address)) {
    return B_BAD_PORT_ID;
  }
  int socketFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socketFd < 0) return B_ERROR;
  for (;;) {
    if (connect(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) break;
    int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EINPROGRESS) {
      // The copy's backlog of new connections is full: it is alive but busy.
      int wait = PollMsUntil(deadline);
      if (wait == 0) {
        close(socketFd);
        return B_TIMED_OUT;
      }
      poll(nullptr, 0, 1);
      continue;
    }
    close(socketFd);
    return B_BAD_PORT_ID;  // ENOENT, ECONNREFUSED and the like: the copy has gone
  }
  if (!PeerIsSameUser(socketFd)) {
    close(socketFd);
    return B_BAD_PORT_ID;
  }
  int buffer = kSendBuffer;
  setsockopt(socketFd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  *fd = socketFd;
  return B_OK;
}

status_t SocketTransport::Send(const char* signature, team_id team, const BMessage& message,
                               bigtime_t timeout) {
  if (signature == nullptr || signature[0] == 0 || team <= 0) return B_BAD_PORT_ID;
  std::vector<char> packet;
  if (message.Flatten(packet) != B_OK) return B_BAD_VALUE;
  const bigtime_t deadline = DeadlineAfter(timeout);
  const status_t expired = timeout <= 0 ? B_WOULD_BLOCK : B_TIMED_OUT;

  const std::string key = std::string(signature) + '\n' + std::to_string(team);
  std::shared_ptr<Connection> connection = ConnectionFor(key);
  ConnectionClaim claim(connection.get());
  if (!claim.Wait(deadline)) return expired;

  bool fresh = false;
  for (;;) {
    if (connection->fd < 0) {
      status_t status = Connect(signature, team, deadline, &connection->fd);
      if (status != B_OK) {
        if (status == B_TIMED_OUT || status == B_WOULD_BLOCK) return expired;
        DropConnection(key, connection);
        return status;
      }
      fresh = true;
    }
    if (packet.size() + 1024 > size_t(kSendBuffer)) {
      int buffer = int(packet.size()) + 1024;
      setsockopt(connection->fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    }
    ssize_t sent = send(connection->fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) return B_OK;
    int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      // The copy is not reading (its queue is full): wait for room.
      int wait = PollMsUntil(deadline);
      if (wait == 0) return expired;
      pollfd writable = {connection->fd, POLLOUT, 0};
      poll(&writable, 1, wait);
      continue;
    }
    close(connection->fd);
    connection->fd = -1;
    if (error == EMSGSIZE) return B_BAD_VALUE;
    if (!fresh && (error == EPIPE || error == ECONNRESET || error == ENOTCONN)) {
      continue;  // the kept connection had gone stale: open a new one once
    }
    DropConnection(key, connection);
    return B_BAD_PORT_ID;
  }
}

// --- Finding copies ------------------------------------------------------------------

status_t SocketTransport::GetAppList(const char* signature, std::vector<team_id>* teams) {
  if (teams == nullptr) return B_BAD_VALUE;
  teams->clear();
  if (signature == nullptr || signature[0] == 0) return B_BAD_VALUE;

  const team_id self = team_id(getpid());
  bool selfRuns = ListeningFor(signature) ||
                  (be_app != nullptr && std::strcmp(be_app->Signature(), signature) == 0);
  if (selfRuns) teams->push_back(self);

  std::string problem;
  std::string directory = PrepareDirectory(signature, false, &problem);
  DIR* listing = directory.empty() ? nullptr : opendir(directory.c_str());
  if (listing != nullptr) {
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
        if (!ListeningFor(signature)) unlinkat(dirFd, entry->d_name, 0);
        continue;
      }
      if (temporary) {
        // A copy between binding and listening, or one that died there.
        if (ProcessGone(pid)) unlinkat(dirFd, entry->d_name, 0);
        continue;
      }
      if (ProcessGone(pid) || SocketRefuses(directory + "/" + entry->d_name)) {
        unlinkat(dirFd, entry->d_name, 0);
        continue;
      }
      teams->push_back(pid);
    }
    closedir(listing);
  }
  std::sort(teams->begin(), teams->end());
  teams->erase(std::unique(teams->begin(), teams->end()), teams->end());
  return B_OK;
}
