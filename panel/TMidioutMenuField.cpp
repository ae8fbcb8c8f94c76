/*
 * Fills a menu with the system's MIDI inputs at each press. The constructor adds "none" as item 0,
 * which needs an empty menu to start with, and each rebuild leaves that item in place. MouseDown
 * drops the other items, lists the current consumers, compares the field's label with them and
 * then hands the press to the base class.
 */
#include "panel/TMidioutMenuField.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "codes/MessageCodes.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuItem.h"
#include "platform/midi/MidiConsumer.h"
#include "platform/midi/MidiRoster.h"
#include "platform/kernel/PrintableText.h"

TMidioutMenuField::TMidioutMenuField(BRect frame, const char* name, const char* label,
                                     BMenu* menu, unsigned long what)
    : BMenuField(frame, name, label, menu, B_FOLLOW_LEFT | B_FOLLOW_TOP,
                 B_WILL_DRAW | B_NAVIGABLE),
      what(uint32(what)) {
  AddInput(kNoMidiConnection);
  Menu()->ItemAt(0)->SetMarked(true);
}

void TMidioutMenuField::AddInput(const char* name) {
  BMessage* message = new BMessage(what);
  message->AddString(FIELD_NAME, name);
  Menu()->AddItem(new BMenuItem(name, message, 0, 0));
}

void TMidioutMenuField::ShowConnection(const char* name) {
  if (name == nullptr) return;
  BMenu* menu = Menu();
  // Items are matched by label, which AddInput sets to the input's name.
  BMenuItem* item = menu->FindItem(name);
  if (item == nullptr) {
    AddInput(name);
    item = menu->ItemAt(menu->CountItems() - 1);
  }
  item->SetMarked(true);
}

void TMidioutMenuField::MouseDown(BPoint where) {
  // Without a roster the press ends here: the old items stay and the base class never sees it.
  BMidiRoster* roster = BMidiRoster::MidiRoster();
  if (roster == nullptr) {
    printf("Can't find MIDI roster\n");
    fflush(stdout);
    return;
  }

  BMenu* menu = Menu();
  for (int32 index = menu->CountItems() - 1; index >= 1; index--) delete menu->RemoveItem(index);

  // NextConsumer moves id on at each call, so one variable starting at 0 walks the whole roster
  // until null comes back.
  int32 id = 0;
  std::vector<std::string> listed;
  while (BMidiConsumer* consumer = roster->NextConsumer(&id)) {
    AddInput(consumer->Name());
    listed.push_back(consumer->Name());
    // NextConsumer hands over a reference that must be given back. The name is copied into listed
    // first, as the consumer may not outlive the release.
    consumer->Release();
  }

  // The input chosen before has gone (a device unplugged, a program ended): say so once,
  // show "none" and let the output let go of it.
  const std::string chosen = MenuLabel();
  if (chosen != kNoMidiConnection && chosen != menu->Name() &&
      std::find(listed.begin(), listed.end(), chosen) == listed.end()) {
    fprintf(stderr, "MIDI input %s has gone\n", PrintableText::Of(chosen).c_str());
    BMenuItem* none = menu->ItemAt(0);
    none->SetMarked(true);
    // Marking alone changes only the menu; Invoke sends the item's message, so the window learns
    // of the disconnection.
    none->Invoke();
    Invalidate();
  }

  BMenuField::MouseDown(where);
}
