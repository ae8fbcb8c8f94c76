#pragma once
#include <string>

#include "platform/app/Messenger.h"

class BMessage;
class OscPort;

// The instrument as a client of a session manager that speaks the NSM protocol over OSC.
// Runs on the application's thread: the OSC port's looper posts what the server sends to
// the application (as kOsc), which hands it to Handle(); answers go out through the port.
//
// The client announces itself with the ":dirty:" capability. The server's open names a
// path prefix, a display name and a client id: the pattern lives at the prefix plus
// ".orlo" and the client id names the JACK client, so a restored session finds its ports
// under the same names. The server's save saves there. SIGTERM from the server ends the
// program through its ordinary quit (the application does that).
class TNsmClient {
public:
  static constexpr uint32 kOsc = FourCC("nsmO");
  // The server said nothing within kAnswerTime of the announce.
  static constexpr uint32 kSilent = FourCC("nsmS");
  static constexpr bigtime_t kAnswerTime = 5000000;  // microseconds
  static constexpr int32 kApiMajor = 1;
  static constexpr int32 kApiMinor = 2;
  // The protocol's error codes used here.
  static constexpr int32 kErrorGeneral = -1;
  static constexpr int32 kErrorBadProject = -9;

  // What the server asked of the application.
  struct Request {
    enum Kind { kNone, kOpen, kSave, kRefused } kind = kNone;
    std::string path;      // kOpen: the pattern file
    std::string clientId;  // kOpen
    std::string error;     // kRefused: the server refused the announce, one line
  };

  // Opens the OSC port towards `url` and announces. Check InitCheck().
  TNsmClient(const char* url, const BMessenger& application, const char* executable);
  ~TNsmClient();

  bool InitCheck(std::string* error) const;
  Request Handle(const BMessage* osc);

  // The answers to the server's open and save ("" when it worked).
  void Opened(const std::string& error);
  void Saved(const std::string& error);
  void SetDirty(bool dirty);

  const std::string& ClientId() const { return fClientId; }

private:
  void Answer(const char* request, const std::string& error);

  OscPort* fPort = nullptr;
  std::string fClientId;
  bool fDirtyKnown = false;
  bool fDirty = false;
};
