// Several copies of the instrument, each its own process, linked through their menus.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/multicopy/MulticopyFixture.h"
#include "tests/panel/PanelPoints.h"

namespace {

class LinkTest : public MulticopyFixture {};

TEST_F(LinkTest, LinkMenusListExactlyTheOtherLiveCopiesInRosterOrder) {
  std::vector<CopyProcess*> copies = StartCopies(3);
  for (CopyProcess* copy : copies) ASSERT_NE(copy, nullptr);
  std::vector<CopyProcess*> byPid = copies;
  std::sort(byPid.begin(), byPid.end(),
            [](CopyProcess* a, CopyProcess* b) { return a->Pid() < b->Pid(); });

  for (CopyProcess* self : copies) {
    std::string expected = "menu off";
    for (CopyProcess* other : byPid)
      if (other != self) expected += "|" + other->Label();
    for (BPoint menu : {PanelPoints::kStartTriggerMenu, PanelPoints::kEndTriggerMenu,
                        PanelPoints::kClockOutMenu})
      EXPECT_EQ(self->Command("choose " + At(menu) + " -"), expected);
  }

  // A copy that has quit is no longer offered.
  CopyProcess* gone = byPid[1];
  ASSERT_TRUE(gone->Quit());
  EXPECT_EQ(byPid[0]->Command("choose " + At(PanelPoints::kClockOutMenu) + " -"),
            "menu off|" + byPid[2]->Label());
}

}  // namespace
