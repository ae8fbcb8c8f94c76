#pragma once
#include <string>

#include "platform/app/Message.h"

class BHandler;
class BLooper;
class BMenu;

// One choice of a menu: a label and the message it sends.
class BMenuItem {
public:
  BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
  // Deletes its message.
  virtual ~BMenuItem();

  const char* Label() const { return fLabel.c_str(); }
  virtual void SetLabel(const char* label);
  BMessage* Message() const { return fMessage; }
  void SetMessage(BMessage* message);
  uint32 Command() const { return fMessage ? fMessage->what : 0; }
  char Shortcut(uint32* modifiers = nullptr) const;

  // In a radio-mode menu marking an item unmarks the others.
  virtual void SetMarked(bool marked);
  bool IsMarked() const { return fMarked; }
  virtual void SetEnabled(bool enabled);
  bool IsEnabled() const { return fEnabled; }
  virtual bool IsSeparator() const { return false; }

  // The menu that holds this item, or null.
  BMenu* Menu() const { return fMenu; }

  // As BControl::SetTarget. With no target the window of the menu's field receives the
  // message.
  status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
  BHandler* Target(BLooper** looper = nullptr) const;
  // Posts a copy of `message` (or of Message()) to the target; with no target to the
  // window that shows the menu.
  virtual status_t Invoke(BMessage* message = nullptr);

private:
  friend class BMenu;

  std::string fLabel;
  BMessage* fMessage;
  char fShortcut;
  uint32 fModifiers;
  bool fMarked = false;
  bool fEnabled = true;
  BMenu* fMenu = nullptr;
  BHandler* fTargetHandler = nullptr;
  BLooper* fTargetLooper = nullptr;
};
