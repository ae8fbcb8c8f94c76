#pragma once
#include "platform/interface/MenuField.h"

// The menu of one row: what the row plays. Off, the MIDI output endpoint, the percussion
// channel or a General MIDI program, and for row C also its velocity and tempo roles.
// Every item sends "inst" with the row and the item's mode code to the window.
class TOutputMenuField : public BMenuField {
public:
  TOutputMenuField(BRect frame, const char* name, const char* label, BMenu* menu, short row);

  // The item label of a General MIDI program 0 to 127.
  static const char* ProgramName(int program);
  // The item label of a mode code ("off", "midiout", a program's name, ...), or null for a
  // code that row's menu does not hold.
  static const char* ModeLabel(short row, int16 mode);
  // The mode code of the item of row's menu with this label; false when it has none.
  static bool ModeForLabel(short row, const char* label, int16* mode);

private:
  void AddMode(const char* label, int16 mode, bool marked = false);

  int16 row;
};
