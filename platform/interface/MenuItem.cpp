/*
 * Holds an item's label, shortcut and state, tells the owning menu about mark changes, and sends
 * the item's message.
 */
#include "platform/interface/MenuItem.h"

#include "platform/app/Looper.h"
#include "platform/interface/Menu.h"
#include "platform/interface/Window.h"

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers)
    : BInvoker(message), fLabel(label ? label : ""), fShortcut(shortcut), fModifiers(modifiers) {}

BMenuItem::~BMenuItem() = default;

void BMenuItem::SetLabel(const char* label) {
  fLabel = label ? label : "";
  // A marked item's new label is reported like a new mark, so that the menu can pass it on.
  if (fMenu && fMarked) fMenu->ItemMarked(this, true);
}

char BMenuItem::Shortcut(uint32* modifiers) const {
  if (modifiers) *modifiers = fModifiers;
  return fShortcut;
}

void BMenuItem::SetMarked(bool marked) {
  if (marked == fMarked) return;
  // Set before the menu is told, so FindMarked can already see the new state.
  fMarked = marked;
  if (fMenu) fMenu->ItemMarked(this, marked);
}

void BMenuItem::SetEnabled(bool enabled) { fEnabled = enabled; }

status_t BMenuItem::Invoke(BMessage* message) {
  if (HasTarget()) return BInvoker::Invoke(message);
  // The caller's message takes precedence over the item's own; without either there is nothing to
  // post.
  const BMessage* send = message ? message : Message();
  if (send == nullptr) return B_BAD_VALUE;
  BWindow* window = fMenu ? fMenu->Window() : nullptr;
  if (window == nullptr) return B_BAD_PORT_ID;
  return window->PostMessage(send);
}
