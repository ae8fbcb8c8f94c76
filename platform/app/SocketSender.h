#pragma once
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/app/Message.h"

class SocketDirectory;

// Sends messages to other running copies, one flattened BMessage per packet. One
// connection per (signature, copy) is kept open and reopened after an error; its send
// buffer is small, so a copy that stops reading has only a few messages waiting for it. A
// send waits for room up to its timeout (a timeout of 0 never waits); a copy that has gone
// is reported as B_BAD_PORT_ID at once, also when it dies during the send. Timeouts run on
// the monotonic clock, whatever time source the loopers use: the other copy lives in real
// time.
//
// Locks: fCacheLock guards the connection table and is held only to look up, add or
// remove an entry; each connection's own lock is held only to claim or release it. A claim
// lasts one send, so that the messages of one sender keep their order on that connection
// (a second sender to the same copy waits, within its timeout, as it would for room in
// the copy's queue).
class SocketSender {
public:
  explicit SocketSender(const SocketDirectory& directory);
  ~SocketSender();

  SocketSender(const SocketSender&) = delete;
  SocketSender& operator=(const SocketSender&) = delete;

  status_t Send(const char* signature, team_id team, const BMessage& message,
                bigtime_t timeout);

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

  std::shared_ptr<Connection> ConnectionFor(const std::string& key);
  void DropConnection(const std::string& key, const std::shared_ptr<Connection>& connection);
  status_t Connect(const char* signature, team_id team, bigtime_t deadline, int* fd) const;

  const SocketDirectory& fDirectory;
  std::mutex fCacheLock;
  std::map<std::string, std::shared_ptr<Connection>> fConnections;  // guarded by fCacheLock
};
