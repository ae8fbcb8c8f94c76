#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/OS.h"

class BApplication;
class PeerBudget;
class SocketDirectory;

// Receives messages from other running copies: one thread (not a looper: it waits in
// poll() on the sockets, which a looper cannot) accepts connections from processes of the
// same user only (peer credentials), reads packets, drops any that do not unflatten or are
// larger than BMessage::kMaxFlattenedSize, and posts the rest to the application looper,
// each charged to its sending process's PeerBudget (which also tells the receiver who sent
// it) until it has been handled: past that budget a process is not read from, so no flood
// from one process can grow this one's memory; its messages wait in its own socket buffer.
// It stops reading while the application holds Capacity() messages from other copies that
// it has not handled yet; the senders' socket buffers then fill up and their sends wait.
//
// It keeps kMaxPeers connections. One that has sent nothing for kIdleLimit is closed, and
// when a new one comes while all are kept, the one that has been quiet longest is closed
// to make room, so connections that only sit there never keep a copy out. A connection is
// closed by shutting it down first and reading what was sent before: a sender then gets
// EPIPE on its next send, and SocketSender opens a new connection, so nothing sent is lost.
//
// Start and Stop belong to the application's thread. fStateLock guards only the
// signature listened for, which any thread may ask about (ClockMoved wakes the listener
// only while there is one).
class SocketListener {
public:
  static constexpr size_t kMaxPeers = 256;
  static constexpr bigtime_t kIdleLimit = 10'000'000;  // microseconds

  // The time connections are idle in, in microseconds: the monotonic clock unless a test
  // gives a clock of its own (and tells the listener with ClockMoved when it has moved it).
  using Clock = std::function<bigtime_t()>;

  explicit SocketListener(const SocketDirectory& directory, Clock clock = Clock());
  ~SocketListener();

  SocketListener(const SocketListener&) = delete;
  SocketListener& operator=(const SocketListener&) = delete;

  // Listens for `app` on "<pid>.sock" in the directory of its signature; a copy that
  // cannot says so in one line on stderr and runs on without links (B_ERROR).
  status_t Start(BApplication* app);
  void Stop();
  bool ListeningFor(const char* signature) const;
  // Makes the listener look at once at how long its connections have been idle. Any thread.
  void ClockMoved();

private:
  // A connection from another process, and that process's budget.
  struct Peer {
    int fd;
    PeerBudget* budget;
    bigtime_t heard;  // when it was accepted or last sent a packet
    bool closing;     // shut down: what it sent before is read, then it is closed
  };

  void ListenLoop();
  // Accepts every waiting connection; false when it ran out of file descriptors.
  bool AcceptPeers(std::vector<Peer>* peers, std::vector<char>* buffer);
  // Reads waiting packets from one peer; false once the peer must be closed.
  bool ReadPeer(Peer* peer, short revents, std::vector<char>* buffer);
  // Shuts down the connections idle for kIdleLimit; returns when the next one will be, or
  // B_INFINITE_TIMEOUT.
  bigtime_t RetireIdle(std::vector<Peer>* peers, std::vector<char>* buffer);
  // Shuts a connection down and reads what it had sent; closes it once that is all read.
  void Retire(std::vector<Peer>* peers, size_t index, std::vector<char>* buffer);
  static void Close(const Peer& peer);

  const SocketDirectory& fDirectory;
  const Clock fClock;
  std::atomic<bool> fStopping{false};

  mutable std::mutex fStateLock;
  std::string fListenSignature;  // guarded by fStateLock; empty while not listening

  BApplication* fApp = nullptr;
  int fListenFd = -1;
  int fWakeFd = -1;
  std::string fSocketPath;
  std::thread fListener;
};
