#pragma once
#include <string>

#include "platform/kernel/OS.h"

// The link menus of the Trigger Out box: each picks another running copy of the instrument
// ("off": none), and its item sends the menu's code with int32 "team", the copy's process
// id (0 for "off").
struct LinkTrigger {
  uint32 what;        // the code its items send (MSG_START_TRIGGER, ...)
  const char* name;   // the menu field's name
  const char* label;  // the label shown before it
};

constexpr int kLinkTriggers = 3;
// Start Trigger, End Trigger and Clock Out, in the box's order; their codes are in
// codes/MessageCodes.h (MSG_START_TRIGGER, MSG_END_TRIGGER, MSG_CLOCK_TARGET).
extern const LinkTrigger kLinkTriggerMenus[kLinkTriggers];
// The index of the link menu that sends `what`, or -1.
int LinkTriggerIndex(uint32 what);

// The label of a link menu's first item: no copy.
constexpr const char* kLinkOffLabel = "off";
// The label of the item of another copy: "# <process id>".
std::string CopyLabel(team_id team);
