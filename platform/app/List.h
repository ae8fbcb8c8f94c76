#pragma once
#include <cstddef>
#include <vector>

#include "platform/kernel/OS.h"

// An ordered list of untyped pointers. The list never owns what its items point to.
// Out-of-range indices are harmless: reads give null and changes are refused.
class BList {
public:
  explicit BList(int32 initialAllocation = 20);
  BList(const BList& other) = default;
  BList& operator=(const BList& other) = default;
  ~BList() = default;

  // Appends an item; false only when memory runs out.
  bool AddItem(void* item);
  // Inserts an item before `index` (0..CountItems()); false when out of range.
  bool AddItem(void* item, int32 index);
  // Removes the item at `index` and returns it, or null when out of range.
  void* RemoveItem(int32 index);
  // Removes the first occurrence of `item`; false when it is not in the list.
  bool RemoveItem(void* item);
  void MakeEmpty();

  void* ItemAt(int32 index) const;
  int32 IndexOf(const void* item) const;
  int32 CountItems() const { return int32(fItems.size()); }
  bool IsEmpty() const { return fItems.empty(); }

private:
  std::vector<void*> fItems;
};
