/*
 * Posts a message either straight into a local looper's queue or, when a team is set, through the
 * remote transport.
 */
#include "platform/app/Messenger.h"

#include "platform/app/Looper.h"
#include "platform/app/LooperQueue.h"
#include "platform/app/RemoteTransport.h"

BMessenger::BMessenger() = default;

// A handler takes precedence over `looper`, even if it has no looper itself. When the target is
// the looper, the token stays B_NULL_TOKEN.
BMessenger::BMessenger(const BHandler* handler, const BLooper* looper) {
  const BLooper* target = handler != nullptr ? handler->Looper() : looper;
  if (target == nullptr) return;
  fQueue = target->fQueue;
  if (handler != nullptr && handler != target) fHandler = handler->Token();
}

BMessenger::BMessenger(const char* signature, team_id team)
    : fSignature(signature ? signature : ""), fTeam(team > 0 ? team : -1) {}

bool BMessenger::IsValid() const { return fTeam > 0 || !fQueue.expired(); }

status_t BMessenger::SendMessage(const BMessage* message, BHandler*, bigtime_t timeout) const {
  if (message == nullptr) return B_BAD_VALUE;
  if (fTeam > 0) {
    return RemoteTransport::Current()->Send(fSignature.c_str(), fTeam, *message, timeout);
  }
  // The lock keeps the queue alive for the post, even if the looper ends meanwhile.
  std::shared_ptr<LooperQueue> queue = fQueue.lock();
  if (!queue) return B_BAD_PORT_ID;
  return queue->Post(*message, fHandler, false, logical_time()) ? B_OK : B_NO_MEMORY;
}

status_t BMessenger::SendMessage(uint32 what, BHandler* replyTo) const {
  BMessage message(what);
  return SendMessage(&message, replyTo);
}
