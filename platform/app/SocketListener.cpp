#include "platform/app/SocketListener.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/app/Application.h"
#include "platform/app/PeerBudget.h"
#include "platform/app/SocketDirectory.h"
#include "platform/kernel/MonotonicClock.h"

namespace {

// Packets read from one peer before the others get their turn.
constexpr int kReadBatch = 32;
// While the application's queue is full, the listener looks again this often (ms).
constexpr int kThrottlePollMs = 2;
// When no descriptor is left for a new connection, accepting is tried again this often (ms).
constexpr int kAcceptRetryMs = 50;
constexpr int kListenBacklog = 64;

}  // namespace

SocketListener::SocketListener(const SocketDirectory& directory, Clock clock)
    : fDirectory(directory), fClock(clock ? std::move(clock) : Clock(&MonotonicClock::Now)) {}

SocketListener::~SocketListener() { Stop(); }

bool SocketListener::ListeningFor(const char* signature) const {
  std::lock_guard<std::mutex> guard(fStateLock);
  return !fListenSignature.empty() && fListenSignature == signature;
}

void SocketListener::ClockMoved() {
  std::lock_guard<std::mutex> guard(fStateLock);
  if (fListenSignature.empty()) return;
  uint64 one = 1;
  while (write(fWakeFd, &one, sizeof(one)) < 0 && errno == EINTR) {
  }
}

status_t SocketListener::Start(BApplication* app) {
  Stop();
  if (app == nullptr) return B_BAD_VALUE;

  std::string problem;
  std::string directory = fDirectory.Prepare(app->Signature(), true, &problem);
  std::string pid = std::to_string(getpid());
  std::string temporary = directory + "/" + pid + ".tmp";
  std::string final = directory + "/" + pid + ".sock";
  sockaddr_un address;
  if (!directory.empty() && !SocketDirectory::FillAddress(final, &address)) {
    problem = "socket path too long: " + final;
    directory.clear();
  }
  if (!directory.empty() && access(final.c_str(), F_OK) == 0 &&
      !SocketDirectory::SocketRefuses(final)) {
    // Someone listens there: a copy with the same process id in another PID namespace
    // that shares this directory. Its socket stays; this copy goes without links.
    problem = final + " belongs to another running copy with the same process id";
    directory.clear();
  }
  int listenFd = -1;
  if (!directory.empty()) {
    unlink(temporary.c_str());
    SocketDirectory::FillAddress(temporary, &address);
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
  fStopping.store(false);
  fListenFd = listenFd;
  fWakeFd = wakeFd;
  fSocketPath = final;
  {
    std::lock_guard<std::mutex> guard(fStateLock);
    fListenSignature = app->Signature();
  }
  fListener = std::thread(&SocketListener::ListenLoop, this);
  return B_OK;
}

void SocketListener::Stop() {
  if (!fListener.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(fStateLock);
    fListenSignature.clear();
  }
  fStopping.store(true);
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

void SocketListener::ListenLoop() {
  pthread_setname_np(pthread_self(), "remote-listener");
  std::vector<Peer> peers;
  std::vector<pollfd> fds;
  std::vector<char> buffer(BMessage::kMaxFlattenedSize);
  bool acceptStalled = false;
  for (;;) {
    const bigtime_t idleAt = RetireIdle(&peers, &buffer);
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
    if (idleAt != B_INFINITE_TIMEOUT) {
      // Woken when the next connection has been idle too long.
      const bigtime_t left = idleAt - fClock();
      const int ms = left <= 0 ? 0 : left >= 60'000'000 ? 60'000 : int((left + 999) / 1000);
      if (wait < 0 || ms < wait) wait = ms;
    }
    int ready = poll(fds.data(), nfds_t(fds.size()), wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) {
      uint64 count;
      ssize_t ignored = read(fWakeFd, &count, sizeof(count));
      (void)ignored;
      if (fStopping.load()) break;
    }
    for (size_t i = 2; i < fds.size(); i++) {
      // A held peer that hung up still has its packets to read once it has room.
      if (fds[i].revents == 0 || fds[i].events == 0) continue;
      auto peer = std::find_if(peers.begin(), peers.end(),
                               [&](const Peer& p) { return p.fd == fds[i].fd; });
      if (!ReadPeer(&*peer, fds[i].revents, &buffer)) {
        Close(*peer);
        peers.erase(peer);
      }
    }
    // After the reads: making room may close a connection, whose descriptor a new one
    // can then take.
    if (acceptStalled || (fds[1].revents & POLLIN)) acceptStalled = !AcceptPeers(&peers, &buffer);
  }
  for (const Peer& peer : peers) Close(peer);
}

void SocketListener::Close(const Peer& peer) {
  close(peer.fd);
  PeerBudget::Close(peer.budget);
}

bigtime_t SocketListener::RetireIdle(std::vector<Peer>* peers, std::vector<char>* buffer) {
  const bigtime_t now = fClock();
  bigtime_t next = B_INFINITE_TIMEOUT;
  for (size_t i = 0; i < peers->size();) {
    const Peer& peer = (*peers)[i];
    if (!peer.closing && now - peer.heard >= kIdleLimit) {
      const size_t before = peers->size();
      Retire(peers, i, buffer);
      if (peers->size() < before) continue;  // closed: the next one has its place
    } else if (!peer.closing) {
      next = std::min(next, peer.heard + kIdleLimit);
    }
    i++;
  }
  return next;
}

void SocketListener::Retire(std::vector<Peer>* peers, size_t index, std::vector<char>* buffer) {
  Peer& peer = (*peers)[index];
  // Nothing more can come: a send from the other end fails from now on.
  shutdown(peer.fd, SHUT_RDWR);
  peer.closing = true;
  if (ReadPeer(&peer, POLLIN | POLLHUP, buffer)) {
    // Some left that there is no room for yet; it is read as any peer's. Connections
    // waiting so are bounded too: past kMaxPeers of them, this one goes unread.
    size_t closing = 0;
    for (const Peer& other : *peers) closing += other.closing ? 1 : 0;
    if (closing <= kMaxPeers) return;
  }
  Close(peer);
  peers->erase(peers->begin() + ptrdiff_t(index));
}

bool SocketListener::AcceptPeers(std::vector<Peer>* peers, std::vector<char>* buffer) {
  for (;;) {
    int fd = accept4(fListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    team_id team = SocketDirectory::PeerOfSameUser(fd);
    PeerBudget* budget = team != 0 ? PeerBudget::Open(team) : nullptr;
    if (budget == nullptr) {
      close(fd);
      continue;
    }
    // With every place taken, the connection that has been quiet longest makes room (the
    // first accepted of those quiet as long).
    size_t kept = 0;
    size_t quietest = peers->size();
    for (size_t i = 0; i < peers->size(); i++) {
      const Peer& peer = (*peers)[i];
      if (peer.closing) continue;
      kept++;
      if (quietest == peers->size() || peer.heard < (*peers)[quietest].heard) quietest = i;
    }
    if (kept >= kMaxPeers) Retire(peers, quietest, buffer);
    peers->push_back(Peer{fd, budget, fClock(), false});
  }
}

bool SocketListener::ReadPeer(Peer* peer, short revents, std::vector<char>* buffer) {
  const int fd = peer->fd;
  if (!(revents & POLLIN)) return false;  // hung up or failed with nothing left to read
  for (int i = 0; i < kReadBatch; i++) {
    if (fApp->RemoteBacklog() >= fApp->Capacity() || !peer->budget->HasRoom()) return true;
    ssize_t length = recv(fd, buffer->data(), buffer->size(), MSG_DONTWAIT | MSG_TRUNC);
    if (length < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    if (!peer->closing) peer->heard = fClock();
    if (length == 0) {
      // Either the peer has closed, or it sent an empty packet, which is dropped.
      if (revents & (POLLHUP | POLLRDHUP | POLLERR)) return false;
      continue;
    }
    if (size_t(length) > buffer->size()) continue;  // oversized: the kernel cut it, drop it
    BMessage message;
    if (message.Unflatten(buffer->data(), size_t(length)) != B_OK) continue;
    message.ChargeTo(peer->budget, size_t(length));
    fApp->PostRemoteMessage(&message);
  }
  return true;
}
