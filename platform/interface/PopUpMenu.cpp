/*
 * Passes title and layout to BMenu, then sets its two modes.
 */
#include "platform/interface/PopUpMenu.h"

BPopUpMenu::BPopUpMenu(const char* title, bool radioMode, bool autoRename, menu_layout layout)
    : BMenu(title, layout) {
  SetRadioMode(radioMode);
  SetLabelFromMarked(autoRename);
}

BPopUpMenu::~BPopUpMenu() = default;
