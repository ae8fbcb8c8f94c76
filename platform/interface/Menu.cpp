/*
 * Keeps an ordered list of owned items, each pointing back to its menu through fMenu. Adding sets
 * that pointer and removing clears it, so an item belongs to one menu at most. Mark changes arrive
 * in ItemMarked, which applies radio mode and then tells the field showing the menu, if there is
 * one.
 */
#include "platform/interface/Menu.h"

#include <algorithm>
#include <cstring>

#include "platform/interface/MenuField.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/SeparatorItem.h"

BMenu::BMenu(const char* name, menu_layout layout) : fName(name ? name : ""), fLayout(layout) {}

BMenu::~BMenu() {
  for (BMenuItem* item : fItems) {
    // Cleared first, so the item's destructor no longer sees a menu that is itself being
    // destroyed.
    item->fMenu = nullptr;
    delete item;
  }
}

bool BMenu::AddItem(BMenuItem* item) { return AddItem(item, CountItems()); }

bool BMenu::AddItem(BMenuItem* item, int32 index) {
  // An item already in a menu is refused, as two menus would both delete it. After false the
  // caller still owns the item. An index equal to the count appends.
  if (item == nullptr || item->fMenu != nullptr || index < 0 || index > CountItems())
    return false;
  fItems.insert(fItems.begin() + index, item);
  item->fMenu = this;
  // In radio mode an item that arrives marked takes the mark from the others.
  if (item->IsMarked()) ItemMarked(item, true);
  return true;
}

bool BMenu::AddSeparatorItem() { return AddItem(new BSeparatorItem()); }

BMenuItem* BMenu::RemoveItem(int32 index) {
  if (index < 0 || index >= CountItems()) return nullptr;
  BMenuItem* item = fItems[size_t(index)];
  fItems.erase(fItems.begin() + index);
  item->fMenu = nullptr;
  return item;
}

bool BMenu::RemoveItem(BMenuItem* item) {
  int32 index = IndexOf(item);
  // An item that is not in this menu is left alone, not deleted.
  if (index < 0) return false;
  delete RemoveItem(index);
  return true;
}

BMenuItem* BMenu::ItemAt(int32 index) const {
  if (index < 0 || index >= CountItems()) return nullptr;
  return fItems[size_t(index)];
}

int32 BMenu::IndexOf(const BMenuItem* item) const {
  auto it = std::find(fItems.begin(), fItems.end(), item);
  return it == fItems.end() ? -1 : int32(it - fItems.begin());
}

BMenuItem* BMenu::FindItem(const char* label) const {
  if (label == nullptr) return nullptr;
  for (BMenuItem* item : fItems) {
    if (!item->IsSeparator() && std::strcmp(item->Label(), label) == 0) return item;
  }
  return nullptr;
}

BMenuItem* BMenu::FindItem(uint32 command) const {
  for (BMenuItem* item : fItems) {
    if (!item->IsSeparator() && item->Command() == command) return item;
  }
  return nullptr;
}

BMenuItem* BMenu::FindMarked() const {
  for (BMenuItem* item : fItems) {
    if (item->IsMarked()) return item;
  }
  return nullptr;
}

BWindow* BMenu::Window() const { return fField ? fField->Window() : nullptr; }

void BMenu::ItemMarked(BMenuItem* item, bool marked) {
  if (marked && fRadioMode) {
    for (BMenuItem* other : fItems) {
      // Writes the field directly, so unmarking the others does not call back in here and the
      // field is told once.
      if (other != item && other->fMarked) other->fMarked = false;
    }
  }
  if (fField) fField->MenuChanged();
}
