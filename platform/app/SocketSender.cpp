#include "platform/app/SocketSender.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/app/SocketDirectory.h"
#include "platform/kernel/MonotonicClock.h"

namespace {

// What a connection may have sent that the other copy has not read yet (the kernel doubles
// it). Small, so that a copy that stops reading holds only a few messages, which are out
// of date by the time it reads them; raised for a larger packet.
constexpr int kSendBuffer = 4096;

bigtime_t DeadlineAfter(bigtime_t timeout) {
  if (timeout == B_INFINITE_TIMEOUT) return B_INFINITE_TIMEOUT;
  if (timeout < 0) timeout = 0;
  bigtime_t now = MonotonicClock::Now();
  return timeout > B_INFINITE_TIMEOUT - now ? B_INFINITE_TIMEOUT : now + timeout;
}

// Milliseconds for poll() until `deadline`, rounded up; -1 for no deadline.
int PollMsUntil(bigtime_t deadline) {
  if (deadline == B_INFINITE_TIMEOUT) return -1;
  bigtime_t left = deadline - MonotonicClock::Now();
  if (left <= 0) return 0;
  bigtime_t ms = (left + 999) / 1000;
  return ms > 60000 ? 60000 : int(ms);
}

}  // namespace

SocketSender::SocketSender(const SocketDirectory& directory) : fDirectory(directory) {}

SocketSender::~SocketSender() {
  for (auto& entry : fConnections) {
    if (entry.second->fd >= 0) close(entry.second->fd);
  }
}

// Holds a connection for one send; released when it goes out of scope.
class SocketSender::ConnectionClaim {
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

std::shared_ptr<SocketSender::Connection> SocketSender::ConnectionFor(
    const std::string& key) {
  std::lock_guard<std::mutex> guard(fCacheLock);
  std::shared_ptr<Connection>& slot = fConnections[key];
  if (!slot) slot = std::make_shared<Connection>();
  return slot;
}

void SocketSender::DropConnection(const std::string& key,
                                     const std::shared_ptr<Connection>& connection) {
  std::lock_guard<std::mutex> guard(fCacheLock);
  auto it = fConnections.find(key);
  if (it != fConnections.end() && it->second == connection) fConnections.erase(it);
}

status_t SocketSender::Connect(const char* signature, team_id team, bigtime_t deadline,
                                  int* fd) const {
  std::string problem;
  std::string directory = fDirectory.Prepare(signature, false, &problem);
  if (directory.empty()) return B_BAD_PORT_ID;
  sockaddr_un address;
  const std::string path = directory + "/" + std::to_string(team) + ".sock";
  if (!SocketDirectory::FillAddress(path, &address)) return B_BAD_PORT_ID;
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
  if (SocketDirectory::PeerOfSameUser(socketFd) == 0) {
    close(socketFd);
    return B_BAD_PORT_ID;
  }
  int buffer = kSendBuffer;
  setsockopt(socketFd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  *fd = socketFd;
  return B_OK;
}

status_t SocketSender::Send(const char* signature, team_id team, const BMessage& message,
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
