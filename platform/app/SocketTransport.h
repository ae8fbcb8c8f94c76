#pragma once
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/app/RemoteTransport.h"

// Carries messages between running copies over Unix-domain sequenced-packet sockets, one
// flattened BMessage per packet.
//
// Where copies are found: every copy listens on "<pid>.sock" in the directory of its
// signature, inside the per-user directory $XDG_RUNTIME_DIR/orlo (or /tmp/orlo-<uid> when
// XDG_RUNTIME_DIR is unset or not absolute). The signature's directory is named by
// DirectoryName(). Both directories are created with mode 0700 and are refused when another
// user owns them or when group or others have any access to them; a copy that cannot use
// them says so in one line on stderr and runs on without linking. A socket is bound under a
// temporary name and renamed once it listens, so a "<pid>.sock" that refuses connections
// belongs to a copy that has gone.
//
// Receiving: one listener thread accepts connections from processes of the same user only
// (peer credentials), reads packets, drops any that do not unflatten or are larger than
// BMessage::kMaxFlattenedSize, and posts the rest to the application looper, each charged
// to its sending process's PeerBudget (which also tells the receiver who sent it) until it
// has been handled: past that budget a process is not read from, so no flood from one
// process can grow this one's memory; its messages wait in its own socket buffer. It stops reading while the application holds Capacity()
// messages from other copies that it has not handled yet; the senders' socket buffers then
// fill up and their sends wait.
//
// Sending: one connection per (signature, copy) is kept open and reopened after an error;
// its send buffer is small, so a copy that stops reading has only a few messages waiting
// for it. A send waits for room up to its timeout (a timeout of 0 never waits); a copy that has gone is reported as
// B_BAD_PORT_ID at once, also when it dies during the send.
//
// Locks: fStateLock guards what Listen() records for GetAppList(); fCacheLock guards the
// connection table and is held only to look up, add or remove an entry; each connection's
// own lock is held only to claim or release it. A claim lasts one send, so that the
// messages of one sender keep their order on that connection (a second sender to the same
// copy waits, within its timeout, as it would for room in the copy's queue).
class PeerBudget;

class SocketTransport : public RemoteTransport {
public:
  // `baseDirectory` replaces the per-user directory; empty means the default above.
  explicit SocketTransport(std::string baseDirectory = std::string());
  ~SocketTransport() override;

  SocketTransport(const SocketTransport&) = delete;
  SocketTransport& operator=(const SocketTransport&) = delete;

  status_t Listen(BApplication* app) override;
  void StopListening() override;
  status_t Send(const char* signature, team_id team, const BMessage& message,
                bigtime_t timeout) override;
  status_t GetAppList(const char* signature, std::vector<team_id>* teams) override;

  // The per-user directory in use now.
  std::string BaseDirectory() const;
  // The directory name of a signature: the signature with every byte other than letters,
  // digits, '-', '_' and a '.' that is not the first written as %XX; when that is longer
  // than 64 characters, "=" followed by the 16 hex digits of the signature's 64-bit FNV-1a
  // hash. Empty for an empty signature.
  static std::string DirectoryName(const char* signature);

private:
  // One kept connection. A sender claims it (busy) for the length of one send; others
  // wait on `free` for it, within their own timeouts.
  struct Connection {
    std::mutex lock;  // guards busy only
    std::condition_variable free;
    bool busy = false;
    int fd = -1;  // used by the claiming sender only
  };
  class ConnectionClaim;
  // A connection from another process, and that process's budget.
  struct Peer {
    int fd;
    PeerBudget* budget;
  };

  // The signature's directory after checking both levels, or "" with *problem set.
  std::string PrepareDirectory(const char* signature, bool create, std::string* problem) const;
  std::shared_ptr<Connection> ConnectionFor(const std::string& key);
  void DropConnection(const std::string& key, const std::shared_ptr<Connection>& connection);
  status_t Connect(const char* signature, team_id team, bigtime_t deadline, int* fd) const;
  bool ListeningFor(const char* signature) const;

  void ListenLoop();
  // Accepts every waiting connection; false when it ran out of file descriptors.
  bool AcceptPeers(std::vector<Peer>* peers);
  // Reads waiting packets from one peer; false once the peer must be closed.
  bool ReadPeer(const Peer& peer, short revents, std::vector<char>* buffer);

  const std::string fBaseOverride;

  mutable std::mutex fStateLock;
  std::string fListenSignature;  // guarded by fStateLock; empty while not listening

  // Owned by whoever calls Listen()/StopListening() (the application's thread).
  BApplication* fApp = nullptr;
  int fListenFd = -1;
  int fWakeFd = -1;
  std::string fSocketPath;
  std::thread fListener;

  std::mutex fCacheLock;
  std::map<std::string, std::shared_ptr<Connection>> fConnections;  // guarded by fCacheLock
};
