/*
 * Pairs an owned message with a target and delivers it through a messenger. SetTarget() builds the
 * messenger when the target's looper is already known; otherwise a later Invoke() builds it, once
 * the handler has joined one.
 */
#include "platform/app/Invoker.h"

#include "platform/app/Looper.h"

BInvoker::BInvoker(BMessage* message) : fMessage(message) {}

BInvoker::~BInvoker() { delete fMessage; }

void BInvoker::SetMessage(BMessage* message) {
  // Setting the message already held must not delete it, or fMessage would be left dangling.
  if (message == fMessage) return;
  delete fMessage;
  fMessage = message;
}

status_t BInvoker::SetTarget(const BHandler* handler, const BLooper* looper) {
  fTargetHandler = const_cast<BHandler*>(handler);
  fTargetLooper = const_cast<BLooper*>(looper);
  // A looper given as the handler is the target looper itself.
  if (BLooper* asLooper = dynamic_cast<BLooper*>(fTargetHandler)) {
    fTargetLooper = asLooper;
    fTargetHandler = nullptr;
  }
  // Cleared first, so that a handler still without a looper does not leave sends going to the
  // previous target.
  fMessenger = BMessenger();
  if (fTargetHandler != nullptr && fTargetHandler->Looper() != nullptr) {
    fMessenger = BMessenger(fTargetHandler);
  } else if (fTargetHandler == nullptr && fTargetLooper != nullptr) {
    fMessenger = BMessenger(nullptr, fTargetLooper);
  }
  return B_OK;
}

BHandler* BInvoker::Target(BLooper** looper) const {
  if (looper) {
    *looper = fTargetLooper ? fTargetLooper
                            : (fTargetHandler ? fTargetHandler->Looper() : nullptr);
  }
  return fTargetHandler ? fTargetHandler : fTargetLooper;
}

status_t BInvoker::Invoke(BMessage* message) {
  // A message passed in is used for this call only; the held one stays.
  const BMessage* send = message ? message : fMessage;
  if (send == nullptr) return B_BAD_VALUE;
  if (!HasTarget()) return B_BAD_PORT_ID;
  // A handler set as target before it joined a looper is reached once it has one.
  if (!fMessenger.IsValid() && fTargetHandler != nullptr && fTargetHandler->Looper() != nullptr) {
    fMessenger = BMessenger(fTargetHandler);
  }
  return fMessenger.SendMessage(send);
}
