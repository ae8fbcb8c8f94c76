/*
 * Keeps a link menu in which item 0 is "off" and each later item stands for one running copy. The
 * constructor adds "off" and relies on the menu passed in being empty, since the other methods
 * find it by index. MouseDown rebuilds the rest from the roster before the base class handles the
 * press. ShowCopy finds its item by the team number that AddCopy stored in the item's message.
 */
#include "panel/TMenuField.h"

#include "codes/LinkTrigger.h"
#include "codes/MessageCodes.h"
#include "platform/app/Application.h"
#include "platform/app/List.h"
#include "platform/app/Roster.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuItem.h"

TMenuField::TMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
                       unsigned long what)
    : BMenuField(frame, name, label, menu, B_FOLLOW_LEFT | B_FOLLOW_TOP,
                 B_WILL_DRAW | B_NAVIGABLE),
      what(uint32(what)) {
  BMessage* message = new BMessage(this->what);
  message->AddInt32(FIELD_TEAM, 0);
  BMenuItem* off = new BMenuItem(kLinkOffLabel, message, 0, 0);
  off->SetMarked(true);
  Menu()->AddItem(off);
}

void TMenuField::AddCopy(int32 team) {
  BMessage* message = new BMessage(what);
  message->AddInt32(FIELD_TEAM, team);
  Menu()->AddItem(new BMenuItem(CopyLabel(team).c_str(), message, 0, 0));
}

void TMenuField::ShowOff() {
  BMenuItem* off = Menu()->ItemAt(0);
  if (off != nullptr && !off->IsMarked()) off->SetMarked(true);
}

void TMenuField::ShowCopy(int32 team) {
  if (team == 0) {
    ShowOff();
    return;
  }
  BMenu* menu = Menu();
  for (int32 i = 1; i < menu->CountItems(); i++) {
    BMenuItem* item = menu->ItemAt(i);
    if (item->Message() != nullptr && item->Message()->FindInt32(FIELD_TEAM) == team) {
      if (!item->IsMarked()) item->SetMarked(true);
      return;
    }
  }
  AddCopy(team);
  // AddCopy appends, so the new item is the last one.
  menu->ItemAt(menu->CountItems() - 1)->SetMarked(true);
}

void TMenuField::MouseDown(BPoint where) {
  BList teams;
  be_roster->GetAppList(MY_SIG, &teams);

  // Everything after "off" is rebuilt; the mark of "off" stays as it was.
  BMenu* menu = Menu();
  // Going from the last index down keeps the indexes still to visit valid. RemoveItem only takes
  // the item out of the menu, so it has to be deleted here.
  for (int32 index = menu->CountItems() - 1; index >= 1; index--) delete menu->RemoveItem(index);

  // With no application, -1 matches no team id and no copy is left out.
  const team_id self = be_app != nullptr ? be_app->Team() : -1;
  for (int32 i = 0; i < teams.CountItems(); i++) {
    team_id team = (team_id)(addr_t)teams.ItemAt(i);
    if (team != self) AddCopy(team);
  }

  BMenuField::MouseDown(where);
}
