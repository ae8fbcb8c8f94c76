#pragma once
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/app/Messenger.h"
#include "platform/app/PollingLooper.h"

// One UDP port for Open Sound Control (messages in liblo's encoding), talking to one peer.
// Its looper listens on a port of its own and hands every OSC message the peer sends to the
// target as a BMessage; messages posted to it as kSend go out to the peer from that same
// port, so that the peer answers there.
//
// The port is bound to the address this machine reaches the peer from (loopback for a peer
// on this machine), not to every address, and it takes messages from the peer's address and
// port only: anyone else who can send to it (another user, another host) is ignored, counted,
// and said once on standard error. A peer on loopback may answer from any loopback address
// (a host name that names 127.0.1.1 is answered from 127.0.0.1).
//
// An OSC message as a BMessage: string "path", string "types" (one letter per argument,
// as OSC types them) and the arguments as fields "0", "1", ...: 'i' as int32, 'h' as int64,
// 's' and 'S' as strings. Arguments of other types travel in "types" only.
class OscPort : public PollingLooper {
public:
  static constexpr uint32 kSend = FourCC("oscS");
  static constexpr uint32 kWatch = FourCC("oscW");
  static constexpr const char* kPath = "path";
  static constexpr const char* kTypes = "types";

  // `peer` is an OSC URL ("osc.udp://host:port/"). Received messages go to `target` with
  // code `what`. The looper runs once made; check InitCheck().
  OscPort(const char* peer, const BMessenger& target, uint32 what);
  ~OscPort() override;

  // B_OK, or B_ERROR with Error() saying why in one line.
  status_t InitCheck() const { return fError.empty() ? B_OK : B_ERROR; }
  const std::string& Error() const { return fError; }
  // The port's own URL.
  const std::string& Url() const { return fUrl; }
  // How many messages from others than the peer were ignored so far.
  uint64 Ignored() const { return fIgnored.load(std::memory_order_relaxed); }

  // The name of argument `index`'s field.
  static std::string ArgName(int32 index);
  // A kSend message for `path`; the helpers below add its arguments in order.
  static BMessage NewMessage(const char* path);
  static int32 CountArgs(const BMessage* message);
  static void AddString(BMessage* message, const char* value);
  static void AddInt32(BMessage* message, int32 value);

  void MessageReceived(BMessage* message) override;

  // Posted to the target, with no fields, when nothing has arrived `after` microseconds
  // after this call (made once, before anything is expected).
  void ReportSilence(bigtime_t after, uint32 what);

protected:
  void FdReadable(int fd) override;
  void TimedOut() override;

private:
  bool Open(const char* host, const char* port);
  void Send(const BMessage* message);
  void Received(const char* data, size_t size);
  bool FromPeer(const sockaddr_storage& from) const;

  BMessenger fTarget;
  uint32 fWhat;
  int fSocket = -1;
  sockaddr_storage fPeer = {};
  socklen_t fPeerSize = 0;
  std::string fPeerUrl;
  std::string fError;
  std::string fUrl;
  std::vector<char> fBuffer;  // one datagram as it arrives
  std::atomic<uint64> fIgnored{0};
  uint32 fSilenceWhat = 0;
  bool fHeard = false;
};
