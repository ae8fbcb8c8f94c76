/*
 * Wraps a vector of pointers, checking each index before use and comparing items by address only.
 */
#include "platform/app/List.h"

#include <new>

BList::BList(int32 initialAllocation) {
  if (initialAllocation > 0) fItems.reserve(size_t(initialAllocation));
}

bool BList::AddItem(void* item) {
  return AddItem(item, CountItems());
}

bool BList::AddItem(void* item, int32 index) {
  // An index equal to the count is allowed and appends: with 3 items, 0 to 3 pass and 4 is
  // refused.
  if (index < 0 || index > CountItems()) return false;
  try {
    fItems.insert(fItems.begin() + index, item);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void* BList::RemoveItem(int32 index) {
  if (index < 0 || index >= CountItems()) return nullptr;
  void* item = fItems[size_t(index)];
  // Later items move down one index, so a forward loop must not advance after a removal.
  fItems.erase(fItems.begin() + index);
  return item;
}

bool BList::RemoveItem(void* item) {
  int32 index = IndexOf(item);
  if (index < 0) return false;
  fItems.erase(fItems.begin() + index);
  return true;
}

void BList::MakeEmpty() { fItems.clear(); }

void* BList::ItemAt(int32 index) const {
  if (index < 0 || index >= CountItems()) return nullptr;
  return fItems[size_t(index)];
}

int32 BList::IndexOf(const void* item) const {
  for (size_t i = 0; i < fItems.size(); i++) {
    if (fItems[i] == item) return int32(i);
  }
  return -1;
}
