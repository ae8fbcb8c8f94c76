#pragma once
#include <string>
#include <vector>

#include "platform/app/RemoteTransport.h"
#include "platform/app/SocketDirectory.h"
#include "platform/app/SocketListener.h"
#include "platform/app/SocketSender.h"

// Carries messages between running copies over Unix-domain sequenced-packet sockets, one
// flattened BMessage per packet: the copies are found in a SocketDirectory, a
// SocketListener receives from them and a SocketSender sends to them.
class SocketTransport : public RemoteTransport {
public:
  // `baseDirectory` replaces the per-user directory; empty means the default (see
  // SocketDirectory). `clock` is the listener's (see SocketListener::Clock).
  explicit SocketTransport(std::string baseDirectory = std::string(),
                           SocketListener::Clock clock = SocketListener::Clock());
  ~SocketTransport() override;

  SocketTransport(const SocketTransport&) = delete;
  SocketTransport& operator=(const SocketTransport&) = delete;

  status_t Listen(BApplication* app) override;
  void StopListening() override;
  status_t Send(const char* signature, team_id team, const BMessage& message,
                bigtime_t timeout) override;
  status_t GetAppList(const char* signature, std::vector<team_id>* teams) override;

  // Tells the listener that its clock has moved (see SocketListener::ClockMoved).
  void ClockMoved() { fListener.ClockMoved(); }
  // The per-user directory in use now.
  std::string BaseDirectory() const { return fDirectory.BaseDirectory(); }
  // The directory name of a signature (see SocketDirectory::DirectoryName).
  static std::string DirectoryName(const char* signature) {
    return SocketDirectory::DirectoryName(signature);
  }

private:
  SocketDirectory fDirectory;
  SocketListener fListener;
  SocketSender fSender;
};
