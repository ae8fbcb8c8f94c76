#pragma once
#include <memory>
#include <string>

#include "platform/app/Handler.h"
#include "platform/app/Message.h"

class BLooper;
class LooperQueue;

// Addresses a handler in this process, or the application looper of another running copy
// chosen by signature and process id. A messenger outlives what it addresses safely: a
// message for a looper that has ended, or a handler that has been deleted, is dropped.
class BMessenger {
public:
  BMessenger();
  // A handler (and its looper), or a looper alone when handler is null.
  BMessenger(const BHandler* handler, const BLooper* looper = nullptr);
  // The application of the running copy `team` with this signature.
  BMessenger(const char* signature, team_id team);

  // Delivers a copy. To another copy it waits up to `timeout` while that copy's queue is
  // full; a copy that has gone is a quiet loss (B_BAD_PORT_ID).
  status_t SendMessage(const BMessage* message, BHandler* replyTo = nullptr,
                       bigtime_t timeout = B_INFINITE_TIMEOUT) const;
  status_t SendMessage(uint32 what, BHandler* replyTo = nullptr) const;

  bool IsValid() const;
  team_id Team() const { return fTeam; }

private:
  std::weak_ptr<LooperQueue> fQueue;
  handler_token fHandler = B_NULL_TOKEN;
  std::string fSignature;
  team_id fTeam = -1;
};
