#pragma once
#include "platform/interface/MenuField.h"

// The menu of one row: what the row plays. Off, the MIDI output endpoint, the percussion
// channel or a General MIDI program, and for row C also its velocity and tempo roles.
// Every item sends "inst" with the row and the item's mode code to the window.
class TOutputMenuField : public BMenuField {
public:
  TOutputMenuField(BRect frame, const char* name, const char* label, BMenu* menu, short row);

private:
  // An item labelled as codes/RowMode.h labels the mode.
  void AddMode(int16 mode, bool marked = false);

  int16 row;
};
