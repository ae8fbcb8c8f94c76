// Several copies of the instrument, each its own process, linked through their menus as a
// musician links them. Order and counts are checked; times only order events across
// copies (every copy reads the same system clock).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/multicopy/MulticopyFixture.h"
#include "tests/panel/PanelPoints.h"

namespace {

using PanelPoints::kClockOutMenu;
using PanelPoints::kEndTriggerMenu;
using PanelPoints::kStartTriggerMenu;

// Presses on the tempo knob that turn it to three different values.
constexpr BPoint kTempoLeft(62, 35);
constexpr BPoint kTempoRight(88, 35);
constexpr BPoint kTempoUpperRight(84, 26);

constexpr int kStep = 10'000;  // one clock tick, in microseconds

class LinkTest : public MulticopyFixture {
protected:
  // Turns the tempo knob by pressing it at `where` and returns the tempo the clock took.
  static int32 TurnTempo(CopyProcess* copy, BPoint where) {
    size_t from = copy->LineCount();
    EXPECT_EQ(copy->Command("turn " + At(where) + " 150"), "ok");
    std::vector<CopyLine> temps = Lines::Clock(copy->Lines(from), "temp");
    return temps.empty() ? -1000 : int32(temps.back()["data"]);
  }

  static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// The moments a copy's runs began: a start from its button or from another copy that left
// it running.
std::vector<bigtime_t> RunStarts(const std::vector<CopyLine>& lines) {
  std::vector<bigtime_t> starts;
  bool running = false;
  for (const CopyLine& line : lines) {
    if (line.kind != "clock") continue;
    bool now = line["run"] != 0;
    if ((line.code == "strt" || line.code == "str2") && now && !running) starts.push_back(line["at"]);
    if (line.code == "str2" && now && running) starts.push_back(line["at"]);
    running = now;
  }
  return starts;
}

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
    for (BPoint menu : {kStartTriggerMenu, kEndTriggerMenu, kClockOutMenu})
      EXPECT_EQ(self->Command("choose " + At(menu) + " -"), expected);
  }

  // A copy that has quit is no longer offered.
  CopyProcess* gone = byPid[1];
  ASSERT_TRUE(gone->Quit());
  EXPECT_EQ(byPid[0]->Command("choose " + At(kClockOutMenu) + " -"),
            "menu off|" + byPid[2]->Label());
}

TEST_F(LinkTest, StartTriggerRestartsARepeatingCopyAtEveryWrapAndStepModeIgnoresIt) {
  CopyProcess* a = StartCopy();
  CopyProcess* b = StartCopy();
  CopyProcess* stepper = StartCopy();
  ASSERT_TRUE(a && b && stepper);
  for (CopyProcess* copy : {a, b, stepper}) FillRowA(copy);
  SetLastStep(a, 1);  // A wraps after two steps; B's runs are sixteen steps long
  SetMode(stepper, 0);
  Link(a, kStartTriggerMenu, b);

  size_t fromB = b->LineCount();
  size_t fromA = a->LineCount();
  PressStartStop(a);
  ASSERT_TRUE(a->WaitFor("clock", "end0", 3, fromA));
  // One start when A starts, one at each of A's wraps.
  ASSERT_TRUE(b->WaitFor("clock", "str2", 4, fromB));
  ASSERT_TRUE(b->WaitUntil([&](const std::vector<CopyLine>& lines) {
    int firstSteps = 0;
    for (size_t i = fromB; i < lines.size(); i++)
      if (lines[i].Is("note") && lines[i]["key"] == 40) firstSteps++;
    return firstSteps >= 4;
  }));
  std::vector<CopyLine> linesB = b->Lines(fromB);
  for (const CopyLine& start : Lines::Clock(linesB, "str2")) EXPECT_EQ(start["run"], 1);
  // Each restart sends B back to step 0 before its third step can begin.
  for (const CopyLine& note : Lines::Notes(linesB)) EXPECT_LT(note["key"], 43);

  // A copy in Step mode takes no start from another copy.
  size_t fromStepper = stepper->LineCount();
  Link(a, kStartTriggerMenu, stepper);
  ASSERT_TRUE(stepper->WaitFor("clock", "str2", 2, fromStepper));
  std::vector<CopyLine> linesStepper = stepper->Lines(fromStepper);
  for (const CopyLine& start : Lines::Clock(linesStepper, "str2")) EXPECT_EQ(start["run"], 0);
  EXPECT_TRUE(Lines::Notes(linesStepper).empty());
}

TEST_F(LinkTest, EndTriggersPlayTwoCopiesInTurnAndAHandStopPassesTheTurnOn) {
  CopyProcess* a = StartCopy();
  CopyProcess* b = StartCopy();
  ASSERT_TRUE(a && b);
  for (CopyProcess* copy : {a, b}) {
    FillRowA(copy);
    SetLastStep(copy, 3);  // runs of four steps
    SetMode(copy, 1);      // Single
  }
  Link(a, kEndTriggerMenu, b);
  Link(b, kEndTriggerMenu, a);

  size_t fromA = a->LineCount();
  size_t fromB = b->LineCount();
  PressStartStop(a);
  // A, B, A, B, then A starts its third run.
  ASSERT_TRUE(a->WaitFor("clock", "str2", 2, fromA));
  size_t stopFrom = a->LineCount();
  PressStartStop(a);  // stops A at the end of the step now sounding
  ASSERT_TRUE(b->WaitFor("clock", "str2", 3, fromB));
  ASSERT_TRUE(a->WaitFor("clock", "str2", 3, fromA));

  std::vector<CopyLine> linesA = a->Lines(fromA);
  std::vector<CopyLine> linesB = b->Lines(fromB);
  std::vector<bigtime_t> startsA = RunStarts(linesA);
  std::vector<bigtime_t> startsB = RunStarts(linesB);
  ASSERT_GE(startsA.size(), 4u);
  ASSERT_GE(startsB.size(), 3u);
  // Strictly in turn: A, B, A, B, A (stopped by hand), B, A.
  for (size_t i = 0; i < 3; i++) {
    EXPECT_LT(startsA[i], startsB[i]) << "round " << i;
    EXPECT_LT(startsB[i], startsA[i + 1]) << "round " << i;
  }
  // The run stopped by hand ended early; the run it passed the turn to played whole.
  std::vector<CopyLine> handStopped = a->Lines(stopFrom);
  int notesBeforeEnd = 0;
  for (const CopyLine& line : handStopped) {
    if (line.Is("clock", "end0")) break;
    if (line.Is("note")) notesBeforeEnd++;
  }
  EXPECT_LT(notesBeforeEnd, 4);
  // B's run that followed played its four steps, from its start to its end (in B's own
  // order of lines: whenever its clock took the start, its notes come after).
  ASSERT_TRUE(b->WaitFor("clock", "end0", 3, fromB));
  std::vector<int64> keysOfB;
  int starts = 0;
  for (const CopyLine& line : b->Lines(fromB)) {
    if (line.Is("clock", "str2")) starts++;
    if (starts == 3 && line.Is("clock", "end0")) break;
    if (starts == 3 && line.Is("note")) keysOfB.push_back(line["key"]);
  }
  EXPECT_EQ(keysOfB, (std::vector<int64>{40, 41, 42, 43}));
}

TEST_F(LinkTest, ClockChainCarriesTheLeadersTempoAndFallsBackWhenTheLeaderQuits) {
  CopyProcess* a = StartCopy();
  CopyProcess* b = StartCopy();
  CopyProcess* c = StartCopy();
  ASSERT_TRUE(a && b && c);
  FillRowA(c);
  PressStartStop(c);

  const int32 ownTempoB = TurnTempo(b, kTempoUpperRight);
  ASSERT_NE(ownTempoB, 32);
  size_t fromC = c->LineCount();
  Link(b, kClockOutMenu, c);
  Link(a, kClockOutMenu, b);
  const int32 tempoA = TurnTempo(a, kTempoRight);
  ASSERT_NE(tempoA, 32);
  ASSERT_NE(tempoA, ownTempoB);

  auto lastTempoIs = [](int32 tempo, int64 external) {
    return [=](const std::vector<CopyLine>& lines) {
      CopyLine last = Lines::LastClock(lines);
      return last["tempo"] == tempo && last["ext"] == external;
    };
  };
  EXPECT_TRUE(b->WaitUntil(lastTempoIs(tempoA, 1)));
  EXPECT_TRUE(c->WaitUntil(lastTempoIs(tempoA, 1)));
  // C's own knob has no say while it follows.
  TurnTempo(c, kTempoLeft);
  EXPECT_TRUE(c->WaitUntil(lastTempoIs(tempoA, 1)));

  size_t fallback = c->LineCount();
  ASSERT_TRUE(a->Quit());
  EXPECT_TRUE(b->WaitUntil(lastTempoIs(ownTempoB, 0)));
  ASSERT_TRUE(c->WaitUntil(lastTempoIs(ownTempoB, 1)));

  // C now steps at B's own tempo: after the step the last clock message cut short, every
  // step is exactly as long as that tempo's steps.
  ASSERT_TRUE(c->WaitFor("note", nullptr, 5, fallback));
  std::vector<CopyLine> notes = Lines::Notes(c->Lines(fallback));
  for (size_t i = 2; i < notes.size(); i++)
    EXPECT_EQ(notes[i]["when"] - notes[i - 1]["when"],
              Lines::TicksPerStep(ownTempoB) * kStep);
  EXPECT_FALSE(Lines::Clock(c->Lines(fromC), "eclk").empty());
}

TEST_F(LinkTest, ChoosingTheSameClockTargetTwiceLeavesItFollowing) {
  CopyProcess* a = StartCopy();
  CopyProcess* b = StartCopy();
  ASSERT_TRUE(a && b);
  size_t fromB = b->LineCount();
  Link(a, kClockOutMenu, b);
  Link(a, kClockOutMenu, b);
  ASSERT_TRUE(b->WaitFor("clock", "eclk", 2, fromB));
  std::vector<std::string> codes;
  for (const CopyLine& line : b->Lines(fromB))
    if (line.Is("clock", "eclk") || line.Is("clock", "iclk")) codes.push_back(line.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"eclk", "iclk", "eclk"}));
  EXPECT_EQ(Lines::Clock(b->Lines(fromB), "eclk").back()["ext"], 1);

  // "off" releases it.
  size_t fromOff = b->LineCount();
  Link(a, kClockOutMenu, nullptr);
  ASSERT_TRUE(b->WaitFor("clock", "iclk", 1, fromOff));
  EXPECT_TRUE(b->WaitUntil([](const std::vector<CopyLine>& lines) {
    CopyLine last = Lines::LastClock(lines);
    return last.code == "temp" && last["ext"] == 0 && last["tempo"] == 32;
  }));
}

TEST_F(LinkTest, ARingOfStartTriggersSettles) {
  CopyProcess* a = StartCopy();
  CopyProcess* b = StartCopy();
  ASSERT_TRUE(a && b);
  for (CopyProcess* copy : {a, b}) {
    FillRowA(copy);
    SetLastStep(copy, 1);
    SetMode(copy, 1);
  }
  Link(a, kStartTriggerMenu, b);
  Link(b, kStartTriggerMenu, a);
  size_t fromA = a->LineCount();
  size_t fromB = b->LineCount();
  PressStartStop(a);
  ASSERT_TRUE(a->WaitFor("clock", "end0", 1, fromA));
  ASSERT_TRUE(b->WaitFor("clock", "end0", 1, fromB));
  Pause(700);  // longer than a run: a start sent round again would have begun one
  // B started once; its start came back to A, which had begun that chain and let it end.
  EXPECT_EQ(Lines::Clock(b->Lines(fromB), "str2").size(), 1u);
  EXPECT_LE(Lines::Clock(a->Lines(fromA), "str2").size(), 1u);
  EXPECT_EQ(Lines::Clock(a->Lines(fromA), "end0").size(), 1u);
  EXPECT_EQ(Lines::Clock(b->Lines(fromB), "end0").size(), 1u);
}

// Three copies in Repeat, each the next one's start trigger: every copy wraps on its own
// and gets its neighbour's start for that same moment; no step sounds twice, and all three
// play every step on the same moment, run after run.
TEST_F(LinkTest, ARingOfStartTriggersInRepeatPlaysEveryStepOnceAndTogether) {
  std::vector<CopyProcess*> ring = StartCopies(3);
  for (CopyProcess* copy : ring) ASSERT_NE(copy, nullptr);
  std::vector<size_t> from;
  for (int i = 0; i < 3; i++) {
    const size_t previews = ring[i]->LineCount();
    FillRowA(ring[i]);
    ASSERT_TRUE(ring[i]->WaitFor("note", nullptr, 16, previews));
    SetLastStep(ring[i], 1);
    SetMode(ring[i], 2);
    Link(ring[i], kStartTriggerMenu, ring[(i + 1) % 3]);
    from.push_back(ring[i]->LineCount());
  }
  PressStartStop(ring[0]);
  // Eight runs of A, then the last copy's notes up to the end of them.
  constexpr size_t kNotes = 16;
  ASSERT_TRUE(ring[0]->WaitFor("note", nullptr, kNotes + 1, from[0]));
  std::vector<CopyLine> notesA = Lines::Notes(ring[0]->Lines(from[0]));
  const bigtime_t end = notesA[kNotes]["when"];
  notesA.resize(kNotes);
  auto played = [&](const std::vector<CopyLine>& notes) {
    std::vector<std::string> lines;
    for (const CopyLine& note : notes)
      if (note["when"] < end)
        lines.push_back(std::to_string(note["key"]) + " @" + std::to_string(note["when"]));
    return lines;
  };
  const std::vector<std::string> expected = played(notesA);
  for (int i = 1; i < 3; i++) {
    SCOPED_TRACE("copy " + std::to_string(i));
    ASSERT_TRUE(ring[i]->WaitUntil([&](const std::vector<CopyLine>& lines) {
      std::vector<CopyLine> notes = Lines::Notes(lines);
      return !notes.empty() && notes.back()["when"] >= end;
    }));
    EXPECT_EQ(played(Lines::Notes(ring[i]->Lines(from[i]))), expected);
  }
  for (size_t k = 0; k < kNotes; k++) EXPECT_EQ(notesA[k]["key"], 40 + int(k % 2)) << k;
}

TEST_F(LinkTest, ARingOfClockLinksSettles) {
  CopyProcess* a = StartCopy();
  CopyProcess* b = StartCopy();
  ASSERT_TRUE(a && b);
  // Each copy the other's clock target, and both tempo knobs turned.
  Link(a, kClockOutMenu, b);
  Link(b, kClockOutMenu, a);
  TurnTempo(a, kTempoRight);
  TurnTempo(b, kTempoLeft);
  EXPECT_TRUE(FallsQuiet({a, b}, "eclk"));
  EXPECT_EQ(a->Command("ping"), "pong");
  EXPECT_EQ(b->Command("ping"), "pong");
}

}  // namespace
