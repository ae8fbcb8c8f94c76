#pragma once
#include "platform/interface/MenuField.h"

// A link menu: picks another running copy of the instrument. The first item is "off"; the
// others, one per other running copy, are listed afresh every time the field is pressed.
// Every item sends `what` with the int32 "team" of its copy (0 for "off") to the window.
class TMenuField : public BMenuField {
public:
  TMenuField(BRect frame, const char* name, const char* label, BMenu* menu, unsigned long what);

  void MouseDown(BPoint where) override;

private:
  void AddCopy(int32 team);

  uint32 what;
};
