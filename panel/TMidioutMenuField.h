#pragma once
#include "platform/interface/MenuField.h"

// The MIDI connection menu: "none" and every MIDI input of the system, read afresh from the
// roster each time the field is pressed. Each item sends `what` with the string "name" of
// its input ("none" to disconnect) to the window. An input chosen before that is no longer
// listed is reported in one line; the field then shows "none" and sends it.
class TMidioutMenuField : public BMenuField {
public:
  TMidioutMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
                    unsigned long what);

  void MouseDown(BPoint where) override;
  // Marks the item of input `name` (adding it when the menu lacks it), as choosing it
  // would, without sending anything.
  void ShowConnection(const char* name);

private:
  void AddInput(const char* name);

  uint32 what;
};
