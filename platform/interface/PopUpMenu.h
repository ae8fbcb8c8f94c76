#pragma once
#include "platform/interface/Menu.h"

// A menu that pops up from a menu field: radio mode and label-from-marked by default.
class BPopUpMenu : public BMenu {
public:
  explicit BPopUpMenu(const char* title, bool radioMode = true, bool autoRename = true,
                      menu_layout layout = B_ITEMS_IN_COLUMN);
  ~BPopUpMenu() override;
};
