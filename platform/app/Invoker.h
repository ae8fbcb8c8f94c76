#pragma once
#include "platform/app/Messenger.h"

class BHandler;
class BLooper;

// Holds a message and a target and sends copies of the message there. The target is
// reached through a messenger, so a target looper that has ended, or a target handler
// that has been deleted, receives nothing and nothing touches freed memory.
class BInvoker {
public:
  explicit BInvoker(BMessage* message = nullptr);
  // Deletes its message.
  virtual ~BInvoker();
  BInvoker(const BInvoker&) = delete;
  BInvoker& operator=(const BInvoker&) = delete;

  // The invoker's own message (it keeps ownership); a new one replaces and deletes the old.
  BMessage* Message() const { return fMessage; }
  void SetMessage(BMessage* message);
  uint32 Command() const { return fMessage ? fMessage->what : 0; }

  // A handler (in its looper), or a looper passed as handler, or a looper alone.
  status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
  BHandler* Target(BLooper** looper = nullptr) const;
  bool HasTarget() const { return fTargetHandler != nullptr || fTargetLooper != nullptr; }

  // Posts a copy of `message` (or of Message() when null) to the target. B_BAD_VALUE when
  // there is nothing to send, B_BAD_PORT_ID when there is no one to receive it.
  virtual status_t Invoke(BMessage* message = nullptr);

private:
  BMessage* fMessage;
  BHandler* fTargetHandler = nullptr;
  BLooper* fTargetLooper = nullptr;
  // Made as soon as the target is in a looper.
  mutable BMessenger fMessenger;
};
