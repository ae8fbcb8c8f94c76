#pragma once
#include <vector>

#include "platform/app/Message.h"

class BApplication;

// Carries messages between running copies of an application. The application object
// starts listening when it is created and stops when it is destroyed; messengers to other
// copies and the roster go through the installed transport. Tests install their own.
class RemoteTransport {
public:
  virtual ~RemoteTransport() = default;

  // Begins receiving messages for `app`; each one is handed to app->PostRemoteMessage().
  virtual status_t Listen(BApplication* app) = 0;
  virtual void StopListening() = 0;
  // Delivers `message` to the copy `team` of `signature`.
  virtual status_t Send(const char* signature, team_id team, const BMessage& message,
                        bigtime_t timeout) = 0;
  // The process ids of all live copies with `signature`, this copy included.
  virtual status_t GetAppList(const char* signature, std::vector<team_id>* teams) = 0;

  // The installed transport; never null.
  static RemoteTransport* Current();
  // Installs a transport (null restores the default). The caller keeps ownership.
  static void Install(RemoteTransport* transport);
};
