#pragma once
#include <string>
#include <vector>

#include "platform/interface/InterfaceDefs.h"

class BMenuField;
class BMenuItem;
class BWindow;

// A list of menu items. The menu owns its items.
class BMenu {
public:
  explicit BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
  // Deletes the items.
  virtual ~BMenu();

  const char* Name() const { return fName.c_str(); }
  menu_layout Layout() const { return fLayout; }

  bool AddItem(BMenuItem* item);
  bool AddItem(BMenuItem* item, int32 index);
  bool AddSeparatorItem();
  // Takes the item out; the caller owns it.
  BMenuItem* RemoveItem(int32 index);
  // Takes the item out and deletes it.
  bool RemoveItem(BMenuItem* item);
  int32 CountItems() const { return int32(fItems.size()); }
  BMenuItem* ItemAt(int32 index) const;
  int32 IndexOf(const BMenuItem* item) const;
  BMenuItem* FindItem(const char* label) const;
  BMenuItem* FindItem(uint32 command) const;
  BMenuItem* FindMarked() const;

  // One item marked at a time.
  void SetRadioMode(bool on) { fRadioMode = on; }
  bool IsRadioMode() const { return fRadioMode; }
  // The field that shows this menu shows the marked item's label.
  void SetLabelFromMarked(bool on) { fLabelFromMarked = on; }
  bool IsLabelFromMarked() const { return fLabelFromMarked; }

  // The menu field that shows this menu, or null; its window receives the messages of
  // items without a target.
  BMenuField* Field() const { return fField; }
  BWindow* Window() const;

private:
  friend class BMenuField;
  friend class BMenuItem;

  // An item changed its mark.
  void ItemMarked(BMenuItem* item, bool marked);

  std::string fName;
  menu_layout fLayout;
  std::vector<BMenuItem*> fItems;
  bool fRadioMode = false;
  bool fLabelFromMarked = false;
  BMenuField* fField = nullptr;
};
