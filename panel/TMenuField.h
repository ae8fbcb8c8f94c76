#pragma once
#include "platform/interface/MenuField.h"

// A link menu: picks another running copy of the instrument. The first item is "off"; the
// others, one per other running copy, are listed afresh every time the field is pressed.
// Every item sends `what` with the int32 "team" of its copy (0 for "off") to the window.
class TMenuField : public BMenuField {
public:
  TMenuField(BRect frame, const char* name, const char* label, BMenu* menu, unsigned long what);

  void MouseDown(BPoint where) override;

  // The code its items send.
  uint32 Command() const { return what; }
  // Marks and shows "off", as when the link was dropped without the menu.
  void ShowOff();
  // Marks and shows the item of copy `team` (0: "off"), adding it when the menu lacks it,
  // as choosing it would, without sending anything.
  void ShowCopy(int32 team);

private:
  void AddCopy(int32 team);

  uint32 what;
};
