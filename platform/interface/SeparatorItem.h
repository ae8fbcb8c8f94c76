#pragma once
#include "platform/interface/MenuItem.h"

// A line between groups of menu items; it cannot be chosen.
class BSeparatorItem : public BMenuItem {
public:
  BSeparatorItem();
  ~BSeparatorItem() override;

  bool IsSeparator() const override { return true; }
  void SetEnabled(bool enabled) override;
  void SetMarked(bool marked) override;
};
