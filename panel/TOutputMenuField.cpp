/*
 * Builds a row's whole menu once, in the constructor. AddMode makes each item the same way,
 * putting the row and a mode code into its message, so the choice can be read from the message
 * without regard to labels or positions.
 */
#include "panel/TOutputMenuField.h"

#include "codes/Grid.h"
#include "codes/MessageCodes.h"
#include "codes/RowMode.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuItem.h"

TOutputMenuField::TOutputMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
                                   short row)
    : BMenuField(frame, name, label, menu, B_FOLLOW_LEFT | B_FOLLOW_TOP,
                 B_WILL_DRAW | B_NAVIGABLE),
      row(row) {
  AddMode(kModeOff);
  AddMode(kModeMidiOut);
  Menu()->AddSeparatorItem();
  if (row == kRowC) {
    AddMode(kModeVelocityA);
    AddMode(kModeVelocityB);
    AddMode(kModeVelocityAB);
    AddMode(kModeClock);
    Menu()->AddSeparatorItem();
  }
  AddMode(kModePercussion);
  Menu()->AddSeparatorItem();
  const int16 starting = StartingProgram(row);
  // A program's number serves as its mode code. At most one item is marked, the one equal to
  // starting; a value outside 0 to kPrograms - 1 marks none.
  for (int16 program = 0; program < kPrograms; program++) AddMode(program, program == starting);
}

// Nothing is sent while the menu is built: the output starts in the marked state by itself.
void TOutputMenuField::AddMode(int16 mode, bool marked) {
  BMessage* message = new BMessage(MSG_INSTRUMENT);
  message->AddInt16(FIELD_ROW, row);
  message->AddInt16(FIELD_INST, mode);
  BMenuItem* item = new BMenuItem(RowModeLabel(row, mode), message, 0, 0);
  if (marked) item->SetMarked(true);
  Menu()->AddItem(item);
}
