#pragma once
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
// Start and Stop belong to the application's thread. fStateLock guards only the
// signature listened for, which any thread may ask about.
class SocketListener {
public:
  explicit SocketListener(const SocketDirectory& directory);
  ~SocketListener();

  SocketListener(const SocketListener&) = delete;
  SocketListener& operator=(const SocketListener&) = delete;

  // Listens for `app` on "<pid>.sock" in the directory of its signature; a copy that
  // cannot says so in one line on stderr and runs on without links (B_ERROR).
  status_t Start(BApplication* app);
  void Stop();
  bool ListeningFor(const char* signature) const;

private:
  // A connection from another process, and that process's budget.
  struct Peer {
    int fd;
    PeerBudget* budget;
  };

  void ListenLoop();
  // Accepts every waiting connection; false when it ran out of file descriptors.
  bool AcceptPeers(std::vector<Peer>* peers);
  // Reads waiting packets from one peer; false once the peer must be closed.
  bool ReadPeer(const Peer& peer, short revents, std::vector<char>* buffer);

  const SocketDirectory& fDirectory;

  mutable std::mutex fStateLock;
  std::string fListenSignature;  // guarded by fStateLock; empty while not listening

  BApplication* fApp = nullptr;
  int fListenFd = -1;
  int fWakeFd = -1;
  std::string fSocketPath;
  std::thread fListener;
};
