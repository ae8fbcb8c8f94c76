#pragma once
#include <string>

#include "platform/app/Invoker.h"
#include "platform/app/Message.h"

class BHandler;
class BLooper;
class BMenu;

// One choice of a menu: a label and the message it sends.
class BMenuItem : public BInvoker {
public:
  BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
  ~BMenuItem() override;

  const char* Label() const { return fLabel.c_str(); }
  virtual void SetLabel(const char* label);
  char Shortcut(uint32* modifiers = nullptr) const;

  // In a radio-mode menu marking an item unmarks the others.
  virtual void SetMarked(bool marked);
  bool IsMarked() const { return fMarked; }
  virtual void SetEnabled(bool enabled);
  bool IsEnabled() const { return fEnabled; }
  virtual bool IsSeparator() const { return false; }

  // The menu that holds this item, or null.
  BMenu* Menu() const { return fMenu; }

  // As BInvoker's; with no target set, the window that shows the menu receives the message.
  status_t Invoke(BMessage* message = nullptr) override;

private:
  friend class BMenu;

  std::string fLabel;
  char fShortcut;
  uint32 fModifiers;
  bool fMarked = false;
  bool fEnabled = true;
  BMenu* fMenu = nullptr;
};
