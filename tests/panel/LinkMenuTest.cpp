// The link menus list the other running copies afresh at every press.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codes/MessageCodes.h"
#include "harness/Eventually.h"
#include "platform/app/List.h"
#include "platform/app/Roster.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuField.h"
#include "tests/panel/HeadlessInstrument.h"
#include "tests/panel/PanelPoints.h"
#include "tests/panel/StandIns.h"

// Checks which running copies a trigger menu offers and what a choice sends to the clock. Real
// child processes are started, the roster is polled until it counts them, and only then is the
// menu pressed, since the expected items depend on who is registered at that moment. Menu labels
// are compared with the children's pids, and the chosen team is read back from the clock's message
// log.
extern char** environ;

namespace {

// Other running copies, started and ended by the test.
class Copies {
public:
  // Runs even when an ASSERT leaves the test early; waitpid reaps each child so none stays a
  // zombie.
  ~Copies() {
    for (pid_t pid : fPids) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  pid_t Start() {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(ORLO_COPY_DRIVER), nullptr};
    // Only a successful spawn is stored, so the destructor never passes -1 to kill, which would
    // signal every process it may.
    if (posix_spawn(&pid, ORLO_COPY_DRIVER, nullptr, nullptr, argv, environ) != 0) return -1;
    fPids.push_back(pid);
    return pid;
  }

private:
  std::vector<pid_t> fPids;
};

int32 RunningCopies() {
  BList teams;
  be_roster->GetAppList(MY_SIG, &teams);
  return teams.CountItems();
}

bool WaitForCopies(int32 count) {
  return Eventually([&] { return RunningCopies() == count; }, 5000);
}

std::string Label(pid_t pid) { return "# " + std::to_string(pid); }

class LinkMenuTest : public ::testing::Test {
protected:
  LinkMenuTest() : instrument(HeadlessInstrument::Options{false, false}) {}
  // Declared before the instrument, so built first and destroyed last.
  StandIns standIns;
  HeadlessInstrument instrument;
};

TEST_F(LinkMenuTest, AloneTheMenuHoldsOnlyOff) {
  // The count includes this process: 1 means no other copy, and two started copies make 3.
  ASSERT_TRUE(WaitForCopies(1));
  EXPECT_EQ(instrument.ChooseFromMenu(PanelPoints::kStartTriggerMenu, nullptr),
            std::vector<std::string>{"off"});
}

TEST_F(LinkMenuTest, ListsTheOtherCopiesAtEveryPressAndSendsTheChosenOne) {
  Copies copies;
  pid_t first = copies.Start();
  pid_t second = copies.Start();
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  ASSERT_TRUE(WaitForCopies(3));
  std::vector<pid_t> others = {first, second};
  // Items are expected in ascending pid order, whichever copy started first: 4100 and 4101 give
  // "off", "# 4100", "# 4101".
  std::sort(others.begin(), others.end());
  const std::vector<std::string> expected = {"off", Label(others[0]), Label(others[1])};

  // Pressed twice: the same items each time, never more.
  EXPECT_EQ(instrument.ChooseFromMenu(PanelPoints::kEndTriggerMenu, nullptr), expected);
  EXPECT_EQ(instrument.ChooseFromMenu(PanelPoints::kEndTriggerMenu, nullptr), expected);

  ASSERT_TRUE(instrument.clockLog.WaitForCount(MSG_TICK, 1));
  instrument.ChooseFromMenu(PanelPoints::kEndTriggerMenu, Label(others[1]).c_str());
  // The clock logs on its own thread; without this wait, entry 0 might not exist yet.
  ASSERT_TRUE(instrument.clockLog.WaitForCount(MSG_END_TRIGGER, 1));
  EXPECT_EQ(instrument.clockLog.Only(MSG_END_TRIGGER)[0].message.FindInt32(FIELD_TEAM),
            others[1]);
  auto* field = dynamic_cast<BMenuField*>(instrument.Window()->FindView("End Trigger"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->MenuLabel(), Label(others[1]));

  // Reopened: the items are made anew and unmarked; the field still shows the choice.
  instrument.ChooseFromMenu(PanelPoints::kEndTriggerMenu, nullptr);
  EXPECT_EQ(field->Menu()->CountItems(), 3);
  EXPECT_EQ(field->Menu()->FindMarked(), nullptr);
  EXPECT_EQ(field->MenuLabel(), Label(others[1]));

  instrument.ChooseFromMenu(PanelPoints::kEndTriggerMenu, "off");
  // The log still holds the first choice, so "off" is the second entry, index 1, with team 0.
  ASSERT_TRUE(instrument.clockLog.WaitForCount(MSG_END_TRIGGER, 2));
  EXPECT_EQ(instrument.clockLog.Only(MSG_END_TRIGGER)[1].message.FindInt32(FIELD_TEAM), 0);
}

}  // namespace
