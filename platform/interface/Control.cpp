#include "platform/interface/Control.h"

#include <cstring>

#include "platform/app/Looper.h"
#include "platform/app/Messenger.h"
#include "platform/interface/Window.h"

namespace {

char* CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
                   uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), fLabel(CopyText(label)), fMessage(message) {}

BControl::~BControl() {
  delete fMessage;
  delete[] fLabel;
}

void BControl::SetValue(int32 value) {
  if (value == fValue) return;
  fValue = value;
  Invalidate();
}

void BControl::SetLabel(const char* label) {
  delete[] fLabel;
  fLabel = CopyText(label);
  Invalidate();
}

void BControl::SetEnabled(bool enabled) {
  if (enabled == fEnabled) return;
  fEnabled = enabled;
  Invalidate();
}

void BControl::SetMessage(BMessage* message) {
  if (message == fMessage) return;
  delete fMessage;
  fMessage = message;
}

status_t BControl::SetTarget(const BHandler* handler, const BLooper* looper) {
  fTargetHandler = const_cast<BHandler*>(handler);
  fTargetLooper = const_cast<BLooper*>(looper);
  // A looper given as the handler is the target looper itself.
  if (BLooper* asLooper = dynamic_cast<BLooper*>(fTargetHandler)) {
    fTargetLooper = asLooper;
    fTargetHandler = nullptr;
  }
  return B_OK;
}

BHandler* BControl::Target(BLooper** looper) const {
  if (looper) *looper = fTargetLooper ? fTargetLooper : (fTargetHandler ? fTargetHandler->Looper() : nullptr);
  return fTargetHandler ? fTargetHandler : fTargetLooper;
}

status_t BControl::Invoke(BMessage* message) {
  const BMessage* send = message ? message : fMessage;
  if (send == nullptr) return B_BAD_VALUE;
  if (fTargetHandler) {
    BLooper* looper = fTargetHandler->Looper();
    if (looper == nullptr) return B_BAD_PORT_ID;
    return looper->PostMessage(send, fTargetHandler);
  }
  if (fTargetLooper) return fTargetLooper->PostMessage(send);
  BWindow* window = Window();
  if (window == nullptr) return B_BAD_PORT_ID;
  return window->PostMessage(send);
}
