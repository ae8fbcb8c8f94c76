/*
 * Defines the link menu table, finds a menu's index by message code, and labels copies.
 */
#include "codes/LinkTrigger.h"

#include "codes/MessageCodes.h"

const LinkTrigger kLinkTriggerMenus[kLinkTriggers] = {
    {MSG_START_TRIGGER, "Start Trigger", "Start Trig"},
    {MSG_END_TRIGGER, "End Trigger", "End Trig"},
    {MSG_CLOCK_TARGET, "Clock Out", "Clock Out"},
};

int LinkTriggerIndex(uint32 what) {
  // The first match wins, so two rows must not share a code.
  for (int i = 0; i < kLinkTriggers; i++)
    if (kLinkTriggerMenus[i].what == what) return i;
  return -1;
}

std::string CopyLabel(team_id team) { return "# " + std::to_string(long(team)); }
