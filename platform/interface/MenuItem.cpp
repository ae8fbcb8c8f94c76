#include "platform/interface/MenuItem.h"

#include "platform/app/Looper.h"
#include "platform/interface/Menu.h"
#include "platform/interface/Window.h"

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers)
    : fLabel(label ? label : ""), fMessage(message), fShortcut(shortcut), fModifiers(modifiers) {}

BMenuItem::~BMenuItem() { delete fMessage; }

void BMenuItem::SetLabel(const char* label) {
  fLabel = label ? label : "";
  if (fMenu && fMarked) fMenu->ItemMarked(this, true);
}

void BMenuItem::SetMessage(BMessage* message) {
  if (message == fMessage) return;
  delete fMessage;
  fMessage = message;
}

char BMenuItem::Shortcut(uint32* modifiers) const {
  if (modifiers) *modifiers = fModifiers;
  return fShortcut;
}

void BMenuItem::SetMarked(bool marked) {
  if (marked == fMarked) return;
  fMarked = marked;
  if (fMenu) fMenu->ItemMarked(this, marked);
}

void BMenuItem::SetEnabled(bool enabled) { fEnabled = enabled; }

status_t BMenuItem::SetTarget(const BHandler* handler, const BLooper* looper) {
  fTargetHandler = const_cast<BHandler*>(handler);
  fTargetLooper = const_cast<BLooper*>(looper);
  if (BLooper* asLooper = dynamic_cast<BLooper*>(fTargetHandler)) {
    fTargetLooper = asLooper;
    fTargetHandler = nullptr;
  }
  return B_OK;
}

BHandler* BMenuItem::Target(BLooper** looper) const {
  if (looper) *looper = fTargetLooper ? fTargetLooper : (fTargetHandler ? fTargetHandler->Looper() : nullptr);
  return fTargetHandler ? fTargetHandler : fTargetLooper;
}

status_t BMenuItem::Invoke(BMessage* message) {
  const BMessage* send = message ? message : fMessage;
  if (send == nullptr) return B_BAD_VALUE;
  if (fTargetHandler) {
    BLooper* looper = fTargetHandler->Looper();
    if (looper == nullptr) return B_BAD_PORT_ID;
    return looper->PostMessage(send, fTargetHandler);
  }
  if (fTargetLooper) return fTargetLooper->PostMessage(send);
  BWindow* window = fMenu ? fMenu->Window() : nullptr;
  if (window == nullptr) return B_BAD_PORT_ID;
  return window->PostMessage(send);
}
