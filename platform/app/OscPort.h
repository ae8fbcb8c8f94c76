#pragma once
#include <string>

#include "platform/app/Messenger.h"
#include "platform/app/PollingLooper.h"

// One UDP port for Open Sound Control (liblo), talking to one peer. Its looper listens on a
// port of its own and hands every OSC message that arrives to the target as a BMessage;
// messages posted to it as kSend go out to the peer from that same port, so that the peer
// answers there.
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
  friend struct OscReceiver;
  void Send(const BMessage* message);

  BMessenger fTarget;
  uint32 fWhat;
  void* fPeer = nullptr;    // lo_address
  void* fServer = nullptr;  // lo_server
  std::string fError;
  std::string fUrl;
  uint32 fSilenceWhat = 0;
  bool fHeard = false;
};
