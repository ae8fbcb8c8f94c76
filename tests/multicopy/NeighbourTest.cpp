// Copies that cannot hurt each other: a peer that sends what no copy would, and a linked
// copy that stops (SIGSTOP) and later goes on. Counts and order are checked; the seconds
// waited only give loops the time to end, or not.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <thread>

#include "codes/MessageCodes.h"
#include "platform/app/Messenger.h"
#include "tests/multicopy/MulticopyFixture.h"
#include "tests/panel/PanelPoints.h"

namespace {

using PanelPoints::kClockOutMenu;
using PanelPoints::kEndTriggerMenu;
using PanelPoints::kStartTriggerMenu;

constexpr bigtime_t kSendLimit = 5'000'000;  // a guard against a hang, in microseconds

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

size_t Count(const CopyProcess* copy, const char* kind, const char* code, size_t from = 0,
             bool takenOnly = false) {
  size_t count = 0;
  for (const CopyLine& line : copy->Lines(from))
    if (line.Is(kind, code) && (!takenOnly || line["taken"] != 0)) count++;
  return count;
}

BMessage Start(int32 origin, int32 serial, int32 hops) {
  BMessage start(MSG_REMOTE_START);
  start.AddInt32(FIELD_ORIGIN, origin);
  start.AddInt32(FIELD_SERIAL, serial);
  start.AddInt32(FIELD_HOPS, hops);
  return start;
}

class NeighbourTest : public MulticopyFixture {
protected:
  // A ring of start triggers: each copy starts the next. Single mode, one step a run, so
  // that a ring at rest sends nothing. A start is good for a step after the moment it was
  // meant for; at tempo 2 a step lasts 1.88 s, so that a start passed on by a copy that
  // this machine's load holds up for a while still comes in time.
  std::vector<CopyProcess*> Ring(int size) {
    std::vector<CopyProcess*> ring = StartCopies(size);
    for (CopyProcess* copy : ring) {
      if (copy == nullptr) return {};
      SetMode(copy, 1);
      SetLastStep(copy, 0);
      EXPECT_EQ(copy->Command("post clock temp data=2:i32"), "ok");
    }
    for (int i = 0; i < size; i++)
      EXPECT_NE(Link(ring[size_t(i)], kStartTriggerMenu, ring[size_t((i + 1) % size)]), "");
    return ring;
  }

  static status_t Send(CopyProcess* to, const BMessage& message) {
    return BMessenger(MY_SIG, to->Pid()).SendMessage(&message, nullptr, kSendLimit);
  }

  // Waits until the ring is at rest: it has fallen quiet (FallsQuiet) and no copy's clock
  // runs. False when that does not come (a loop that goes on).
  static bool AtRest(const std::vector<CopyProcess*>& ring) {
    for (int tries = 0; tries < 10; tries++) {
      if (!FallsQuiet(ring, "str2")) return false;
      bool running = false;
      for (CopyProcess* copy : ring)
        running = running || Lines::LastClock(copy->Lines())["run"] != 0;
      if (!running) return true;
    }
    return false;
  }

  // What each copy printed about links it dropped.
  static std::string Dropped(const std::vector<CopyProcess*>& ring) {
    std::string said;
    for (CopyProcess* copy : ring)
      for (const CopyLine& line : copy->Lines())
        if (line.text.find("stopped answering") != std::string::npos)
          said += "\n" + std::to_string(copy->Pid()) + ": " + line.text;
    return said;
  }
};

// Attacks a peer can make on a ring, each sent in a burst to its first copy. Each must
// end: the ring comes to rest. Afterwards a start from a copy of the ring still goes round
// it once: every other copy takes it once, and it comes back to the copy that began it,
// which passes it on no more.
TEST_F(NeighbourTest, AttacksOnARingEndAndGenuineStartsStillGoRound) {
  const int32 self = int32(getpid());  // the attacking process
  for (int size : {2, 8}) {
    SCOPED_TRACE(std::to_string(size) + " copies");
    fCopies.clear();
    std::vector<CopyProcess*> ring = Ring(size);
    ASSERT_EQ(ring.size(), size_t(size));
    const int32 forged = int32(ring[1]->Pid());

    struct Attack {
      const char* name;
      std::function<BMessage(int)> message;
      int count;
    };
    const Attack attacks[] = {
        // Claimed as passed on by another copy, so that the first-hop check lets them by.
        {"more origins than the record holds",
         [](int i) { return Start(100000 + i, 1, 1); }, 500},
        {"serials spread over the number circle",
         [](int i) { return Start(4242, int32(uint32(i % 3) * 0x55555555u + 7u), 1); }, 300},
        {"a forged origin near the top of the serials, on its first hop and later",
         [&](int i) { return Start(forged, INT_MAX - i, i % 2); }, 200},
        // A copy restarted under a recycled pid counts its serials from the start again.
        {"a recycled pid", [&](int i) { return Start(self, i < 100 ? INT_MAX - i : i, 0); },
         200},
    };
    for (const Attack& attack : attacks) {
      SCOPED_TRACE(attack.name);
      for (int i = 0; i < attack.count; i++) ASSERT_EQ(Send(ring[0], attack.message(i)), B_OK);
      ASSERT_TRUE(AtRest(ring)) << "the attack goes on";

      // A genuine start from the copy whose origin was forged: the forged ones stop at
      // that copy, so only this one reaches the others with its origin.
      std::vector<size_t> from;
      for (CopyProcess* copy : ring) from.push_back(copy->LineCount());
      PressStartStop(ring[1]);
      auto genuine = [&](const CopyLine& line) {
        return line.Is("clock", "str2") && line["origin"] == forged && line["taken"] != 0;
      };
      CopyProcess* next = ring[2 % size_t(size)];
      ASSERT_TRUE(next->WaitUntil([&](const std::vector<CopyLine>& lines) {
        return std::any_of(lines.begin() + ptrdiff_t(from[2 % size_t(size)]), lines.end(),
                           genuine);
      })) << "the next copy was not started" << Dropped(ring);
      int64 serial = 0;
      for (const CopyLine& line : next->Lines(from[2 % size_t(size)]))
        if (genuine(line) && serial == 0) serial = line["serial"];
      // Round the ring, taken by every other copy, and back to where it began.
      for (int i = 0; i < size; i++) {
        EXPECT_TRUE(ring[size_t(i)]->WaitUntil([&](const std::vector<CopyLine>& lines) {
          for (size_t k = from[size_t(i)]; k < lines.size(); k++)
            if (lines[k].Is("clock", "str2") && lines[k]["serial"] == serial &&
                (i == 1 || genuine(lines[k])))
              return true;
          return false;
        })) << "copy " << i << " did not have it" << Dropped(ring);
      }
      for (int i = 0; i < size; i++) {
        size_t taken = 0;
        for (const CopyLine& line : ring[size_t(i)]->Lines(from[size_t(i)]))
          if (genuine(line) && line["serial"] == serial) taken++;
        EXPECT_EQ(taken, i == 1 ? 0u : 1u) << "copy " << i;
      }
    }
  }
}

// One copy plays with a start trigger, an end trigger and a clock link, each to a copy of
// its own; all three are stopped for ten seconds and then go on. The playing copy keeps its
// pace throughout, drops the three links with one line each and shows "off" in their menus;
// the stopped copies, once going again, take at most one start or clock message each.
TEST_F(NeighbourTest, AStoppedNeighbourIsDroppedAndNeitherSideBursts) {
  CopyProcess* player = StartCopy();
  CopyProcess* started = StartCopy();
  CopyProcess* ended = StartCopy();
  CopyProcess* follower = StartCopy();
  for (CopyProcess* copy : {player, started, ended, follower}) ASSERT_NE(copy, nullptr);
  FillRowA(player);
  SetLastStep(player, 0);  // a run each step: a start and an end trigger every 230 ms
  // Row C in its Clock role: an "eclk" every step.
  ASSERT_EQ(player->Command("post output inst CH=3:i16 inst=-7:i16"), "ok");
  for (CopyProcess* copy : {started, ended}) {
    FillRowA(copy);
    SetMode(copy, 1);
    SetLastStep(copy, 0);
  }
  ASSERT_NE(Link(player, kStartTriggerMenu, started), "");
  ASSERT_NE(Link(player, kEndTriggerMenu, ended), "");
  ASSERT_NE(Link(player, kClockOutMenu, follower), "");
  PressStartStop(player);
  ASSERT_TRUE(player->WaitFor("note", nullptr, 4));
  ASSERT_TRUE(follower->WaitFor("clock", "eclk", 2));

  const size_t before = player->LineCount();
  const bigtime_t stopped = system_time();
  for (CopyProcess* copy : {started, ended, follower}) ASSERT_EQ(kill(copy->Pid(), SIGSTOP), 0);
  Pause(10000);
  std::vector<size_t> resumedAt;
  for (CopyProcess* copy : {started, ended, follower}) {
    resumedAt.push_back(copy->LineCount());
    ASSERT_EQ(kill(copy->Pid(), SIGCONT), 0);
  }
  const bigtime_t resumed = system_time();
  Pause(2000);

  // The player's notes: the same spacing all along, and coming all along, second by second:
  // no silence while the others were stopped, no burst after.
  std::vector<CopyLine> notes = Lines::Notes(player->Lines(before));
  ASSERT_GE(notes.size(), 40u);
  const int64 spacing = notes[1]["when"] - notes[0]["when"];
  for (size_t i = 1; i < notes.size(); i++)
    ASSERT_EQ(notes[i]["when"] - notes[i - 1]["when"], spacing) << "note " << i;
  const int64 perSecond = 1'000'000 / spacing;
  for (bigtime_t second = stopped; second + 1'000'000 <= resumed + 2'000'000;
       second += 1'000'000) {
    int64 count = 0;
    for (const CopyLine& note : notes)
      if (note["at"] >= second && note["at"] < second + 1'000'000) count++;
    // A loaded machine may move a note or two across a second's edge; a silence or a burst
    // of caught-up ticks is far outside.
    EXPECT_GE(count, perSecond - 2) << "second " << (second - stopped) / 1'000'000;
    EXPECT_LE(count, perSecond + 2) << "second " << (second - stopped) / 1'000'000;
  }

  // One line for each dropped link, and the menus show "off".
  const std::pair<CopyProcess*, const char*> links[] = {
      {started, "Start Trigger"}, {ended, "End Trigger"}, {follower, "Clock Out"}};
  for (const auto& link : links) {
    std::string line = "# " + std::to_string(link.first->Pid()) + " stopped answering; " +
                       link.second + " off";
    size_t found = 0;
    for (const CopyLine& printed : player->Lines(before))
      if (printed.text == line) found++;
    EXPECT_EQ(found, 1u) << line;
    EXPECT_EQ(player->Command(std::string("shown ") + link.second), "shown off");
  }
  for (const CopyLine& line : player->Lines(before)) EXPECT_NE(line.kind, "lost");

  // What was on its way to the stopped copies is out of date: at most one start or clock
  // message takes effect in each.
  EXPECT_LE(Count(started, "clock", "str2", resumedAt[0], true), 1u);
  EXPECT_LE(Count(ended, "clock", "str2", resumedAt[1], true), 1u);
  EXPECT_LE(Count(follower, "clock", "eclk", resumedAt[2], true), 1u);
  EXPECT_LE(Lines::Notes(started->Lines(resumedAt[0])).size(), 1u);
  EXPECT_LE(Lines::Notes(ended->Lines(resumedAt[1])).size(), 1u);
}

}  // namespace
