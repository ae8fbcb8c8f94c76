#include "platform/app/Messenger.h"

#include "platform/app/Looper.h"
#include "platform/app/RemoteTransport.h"

BMessenger::BMessenger() = default;

BMessenger::BMessenger(const BHandler* handler, const BLooper* looper) {
  if (handler != nullptr) {
    fLooper = handler->Looper();
    if (fLooper != handler) fHandler = handler->Token();
  } else {
    fLooper = const_cast<BLooper*>(looper);
  }
}

BMessenger::BMessenger(const char* signature, team_id team)
    : fSignature(signature ? signature : ""), fTeam(team > 0 ? team : -1) {}

bool BMessenger::IsValid() const { return fLooper != nullptr || fTeam > 0; }

status_t BMessenger::SendMessage(const BMessage* message, BHandler*, bigtime_t timeout) const {
  if (message == nullptr) return B_BAD_VALUE;
  if (fTeam > 0) {
    return RemoteTransport::Current()->Send(fSignature.c_str(), fTeam, *message, timeout);
  }
  if (fLooper == nullptr) return B_BAD_PORT_ID;
  return fLooper->Enqueue(*message, fHandler, false, logical_time());
}

status_t BMessenger::SendMessage(uint32 what, BHandler* replyTo) const {
  BMessage message(what);
  return SendMessage(&message, replyTo);
}
