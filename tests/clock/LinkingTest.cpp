#include <algorithm>
#include <climits>
#include <map>
#include <optional>

#include "ClockTest.h"
#include "clock/StepLength.h"
#include "tests/support/CodeText.h"

namespace {

using Lines = std::vector<std::string>;

// Sends as "eclk>555 data=32 tick=0 from 1001/3", or "... from 1001/3 hop 2" when passed
// on; unmarked ones end in "from -". The clocks draw their serials at random: a chain begun
// by a copy of the test (a team of 1001 to 2003) is named by the order in which its serial
// first appears in the log, others by their serial.
Lines SendsWithChains(const MessageLog& log) {
  Lines lines;
  std::map<std::pair<int32, int32>, int> named;
  std::map<int32, int> counts;
  for (const auto& entry : log.Entries("send")) {
    std::string chain = "-";
    if (entry.chained) {
      int32 serial = entry.serial;
      if (entry.origin >= 1001 && entry.origin <= 2003) {
        auto key = std::make_pair(entry.origin, entry.serial);
        if (named.count(key) == 0) named[key] = ++counts[entry.origin];
        serial = named[key];
      }
      chain = std::to_string(entry.origin) + "/" + std::to_string(serial);
      if (entry.hops > 0) chain += " hop " + std::to_string(entry.hops);
    }
    lines.push_back(entry.Describe(false) + " from " + chain);
  }
  return lines;
}

BMessage Clock(std::optional<int32> data, std::optional<int32> tick) {
  BMessage message(MSG_EXT_CLOCK);
  if (data) message.AddInt32(FIELD_DATA, *data);
  if (tick) message.AddInt32(FIELD_TICK, *tick);
  return message;
}

BMessage Hops(BMessage message, int32 hops) {
  message.AddInt32(FIELD_HOPS, hops);
  return message;
}

BMessage Until(BMessage message, bigtime_t until) {
  message.AddInt64(FIELD_UNTIL, until);
  return message;
}

BMessage ChainedClock(int32 origin, int32 serial, int32 data, int32 tick) {
  BMessage message(MSG_EXT_CLOCK);
  message.AddInt32(FIELD_ORIGIN, origin);
  message.AddInt32(FIELD_SERIAL, serial);
  message.AddInt32(FIELD_DATA, data);
  message.AddInt32(FIELD_TICK, tick);
  return message;
}

TEST_F(ClockTest, LinkMenusTempoAndRunsSendToTheLinkedCopies) {
  TTimer* timer = AddCopy().timer;
  Boot(timer, 2);
  Post(timer, MSG_START_TRIGGER, FIELD_TEAM, 222);
  Post(timer, MSG_END_TRIGGER, FIELD_TEAM, 333);
  Settle();
  EXPECT_TRUE(Same(SendsWithChains(fLog), Lines{}));

  Post(timer, MSG_CLOCK_TARGET, FIELD_TEAM, 444);
  Post(timer, MSG_CLOCK_TARGET, FIELD_TEAM, 555);
  Post(timer, MSG_CLOCK_TARGET, FIELD_TEAM, 555);  // the same copy again
  Post(timer, MSG_TEMPO, FIELD_DATA, 40);
  Post(timer, MSG_TEMPO_OFFSET, FIELD_DATA, 5);
  Post(timer, MSG_START);
  Post(timer, MSG_RUN_END);  // a wrap in Repeat mode
  Post(timer, MSG_CLOCK_TARGET, FIELD_TEAM, 0);
  Post(timer, MSG_TEMPO, FIELD_DATA, 50);  // no clock target any more
  Settle();
  EXPECT_TRUE(Same(SendsWithChains(fLog), (Lines{
                                       "eclk>444 data=32 tick=0 from 1001/1",
                                       "iclk>444 from -",
                                       "eclk>555 data=32 tick=0 from 1001/2",
                                       "iclk>555 from -",
                                       "eclk>555 data=32 tick=0 from 1001/3",
                                       "eclk>555 data=40 tick=0 from 1001/4",
                                       "eclk>555 data=45 tick=0 from 1001/5",
                                       "str2>222 from 1001/6",
                                       "str2>333 from 1001/7",
                                       "str2>222 from 1001/8",
                                       "iclk>555 from -",
                                   })));
}

TEST_F(ClockTest, FollowsAnotherCopysClockUntilReleased) {
  Copy& copy = AddCopy();
  TTimer* timer = copy.timer;
  Boot(timer, 2);
  Post(timer, MSG_CLOCK_TARGET, FIELD_TEAM, 555);
  Post(timer, MSG_TEMPO_OFFSET, FIELD_DATA, 4);
  Settle();
  fLog.Clear();

  BMessage leader = ChainedClock(777, 1, 100, 5);
  timer->PostMessage(&leader);
  Settle();
  TTimer::Fields f = timer->Peek();
  EXPECT_TRUE(f.extclock);
  EXPECT_EQ(f.basetempo, 100);
  EXPECT_EQ(f.tempo, 100);  // the follower's own offset is not added
  EXPECT_EQ(f.tempooffset, 4);
  EXPECT_EQ(f.lasttick, 7);
  EXPECT_EQ(f.tick, 5);

  // The own knobs change nothing now, but still pass the followed tempo on.
  Post(timer, MSG_TEMPO, FIELD_DATA, 10);
  Post(timer, MSG_TEMPO_OFFSET, FIELD_DATA, 3);
  Post(timer, MSG_DUTY, FIELD_DATA, 127);  // duty works as usual
  Settle();
  f = timer->Peek();
  EXPECT_EQ(f.tempo, 100);
  EXPECT_EQ(f.basetempo, 100);
  EXPECT_EQ(f.tempooffset, 4);
  EXPECT_EQ(f.gate, 129 * 7 / 128);
  EXPECT_TRUE(Same(SendsWithChains(fLog), (Lines{
                                       "eclk>555 data=100 tick=5 from 777/1 hop 1",
                                       "eclk>555 data=100 tick=5 from 1001/1",
                                       "eclk>555 data=100 tick=5 from 1001/2",
                                   })));

  fLog.Clear();
  Post(timer, MSG_INT_CLOCK);
  Settle();
  EXPECT_FALSE(timer->Peek().extclock);
  EXPECT_TRUE(Same(fLog.Lines(copy.View(), false), Lines{"setv"}));
  EXPECT_TRUE(Same(SendsWithChains(fLog), Lines{}));  // not passed on
  // The tempo knob answers "setv" with its value: the own tempo comes back, with the offset.
  Post(timer, MSG_TEMPO, FIELD_DATA, 10);
  Settle();
  EXPECT_EQ(timer->Peek().tempo, 14);
  EXPECT_TRUE(Same(SendsWithChains(fLog), Lines{"eclk>555 data=14 tick=5 from 1001/1"}));
}

TEST_F(ClockTest, ChainsAlreadyHandledAreIgnored) {
  Copy& copy = AddCopy();
  TTimer* timer = copy.timer;
  Boot(timer, 2);
  Post(timer, MSG_START_TRIGGER, FIELD_TEAM, 222);
  Post(timer, MSG_CLOCK_TARGET, FIELD_TEAM, 555);  // uses this copy's serial 1
  Settle();

  BMessage originOnly(MSG_REMOTE_START);
  originOnly.AddInt32(FIELD_ORIGIN, 777);
  struct Row {
    const char* name;
    BMessage message;
    Lines sends;
    size_t starts;  // "strt" posted to the output
    int32 tempo;    // afterwards
  };
  const Row rows[] = {
      {"own start", Chained(MSG_REMOTE_START, kTeam, 1), {}, 0, 32},
      {"new start", Chained(MSG_REMOTE_START, 777, 5), {"str2>222 from 777/5 hop 1"}, 1, 32},
      {"same start again", Chained(MSG_REMOTE_START, 777, 5), {}, 0, 32},
      // Serials are names, not counts: a lower one is simply another chain.
      {"lower serial", Chained(MSG_REMOTE_START, 777, 4), {"str2>222 from 777/4 hop 1"}, 1, 32},
      {"serial half the circle away", Chained(MSG_REMOTE_START, 777, INT_MIN + 5),
       {"str2>222 from 777/-2147483643 hop 1"}, 1, 32},
      {"start of another origin", Chained(MSG_REMOTE_START, 888, 1),
       {"str2>222 from 888/1 hop 1"}, 1, 32},
      {"passed on by many", Hops(Chained(MSG_REMOTE_START, 888, 2), 31),
       {"str2>222 from 888/2 hop 32"}, 1, 32},
      {"past the hop limit", Hops(Chained(MSG_REMOTE_START, 888, 3), 32), {}, 0, 32},
      {"negative hops", Hops(Chained(MSG_REMOTE_START, 888, 4), -1), {}, 0, 32},
      {"unmarked start", BMessage(MSG_REMOTE_START), {"str2>222 from 1001/1"}, 1, 32},
      {"start without serial", originOnly, {}, 0, 32},
      {"clock of a handled chain", ChainedClock(777, 5, 50, 3), {}, 0, 32},
      {"clock of a new chain", ChainedClock(777, 7, 50, 3),
       {"eclk>555 data=50 tick=3 from 777/7 hop 1"}, 0, 50},
      {"own clock", ChainedClock(kTeam, 99, 60, 3), {}, 0, 50},
      {"unmarked clock", Clock(70, 2), {"eclk>555 data=70 tick=2 from 1001/1"}, 0, 70},
      {"clock of another handled chain", ChainedClock(888, 1, 80, 2), {}, 0, 70},
      {"start out of date", Until(Chained(MSG_REMOTE_START, 888, 9), kStart), {}, 0, 70},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fLog.Clear();
    timer->PostMessage(&row.message);
    Settle();
    EXPECT_TRUE(Same(SendsWithChains(fLog), row.sends));
    EXPECT_EQ(fLog.Count(copy.Out(), MSG_START), row.starts);
    EXPECT_EQ(timer->Peek().tempo, row.tempo);
  }
}

TEST_F(ClockTest, RingOfStartTriggersStopsAfterOneLap) {
  Copy& a = AddCopy("a", 1001);
  Copy& b = AddCopy("b", 1002);
  Copy& c = AddCopy("c", 1003);
  Copy* copies[] = {&a, &b, &c};
  for (int i = 0; i < 3; i++) {
    TTimer* timer = copies[i]->timer;
    fTransport.Route(timer->Team(), timer);
    Boot(timer, 1);
    Post(timer, MSG_START_TRIGGER, FIELD_TEAM, copies[(i + 1) % 3]->timer->Team());
  }
  Settle();
  Post(a.timer, MSG_START);
  for (int i = 0; i < 5; i++) Settle();

  EXPECT_TRUE(Same(SendsWithChains(fLog), (Lines{"str2>1002 from 1001/1",
                                                 "str2>1003 from 1001/1 hop 1",
                                                 "str2>1001 from 1001/1 hop 2"})));
  for (Copy* copy : copies) {
    EXPECT_TRUE(Same(fLog.Lines(copy->Out(), false), Lines{"strt"})) << copy->name;
    EXPECT_TRUE(copy->timer->Peek().running) << copy->name;
  }
}

TEST_F(ClockTest, RepeatRestartsTheStartTargetAtEveryWrap) {
  Copy& leader = AddCopy("a", 1001);
  Copy& single = AddCopy("b", 1002);
  Copy& stepper = AddCopy("c", 1003);
  fTransport.Route(1002, single.timer);
  fTransport.Route(1003, stepper.timer);
  Boot(leader.timer, 2, 254);  // 30 ms steps
  PostLamp(leader.timer, 1);   // two steps a run
  Post(leader.timer, MSG_START_TRIGGER, FIELD_TEAM, 1002);
  Boot(single.timer, 1);
  Post(single.timer, MSG_START_TRIGGER, FIELD_TEAM, 1003);
  Boot(stepper.timer, 0);  // Step mode ignores starts
  for (Copy* copy : {&leader, &single, &stepper}) Post(copy->timer, MSG_TICK);
  Post(leader.timer, MSG_START);  // handled after the first tick: runs begin 10 ms later
  // Stopped by hand in the first step of the tenth run.
  PostDuringTick(leader.timer, kFirstTick + 10'000 + 9 * 60'000, MSG_START);
  RunUntil(kFirstTick + 5'000'000);

  std::string leaderRuns = "strt", restarts;
  for (int run = 0; run < 9; run++) {
    leaderRuns += " 0 1";
    restarts += "strt 0 ";
  }
  EXPECT_EQ(fLog.Steps(leader.Out()), leaderRuns + " 0 stop");
  // The follower is restarted at every wrap before it reaches its second step; after the
  // last one it plays its run to the end.
  EXPECT_EQ(fLog.Steps(single.Out()),
            restarts + "strt 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 stop");
  EXPECT_TRUE(Same(fLog.Lines(stepper.Out(), false), Lines{}));
}

TEST_F(ClockTest, EndTriggersBetweenTwoCopiesAlternateWithoutEnd) {
  Copy& a = AddCopy("a", 1001);
  Copy& b = AddCopy("b", 1002);
  fTransport.Route(1001, a.timer);
  fTransport.Route(1002, b.timer);
  for (Copy* copy : {&a, &b}) {
    Boot(copy->timer, 1, 254);
    PostLamp(copy->timer, 0);  // one 30 ms step a run
    Post(copy->timer, MSG_END_TRIGGER, FIELD_TEAM, copy == &a ? 1002 : 1001);
    Post(copy->timer, MSG_TICK);
  }
  Post(a.timer, MSG_START);
  RunUntil(kFirstTick + 1'000'000);

  std::vector<std::pair<bigtime_t, std::string>> starts;
  for (Copy* copy : {&a, &b}) {
    for (const auto& entry : fLog.Entries(copy->Out())) {
      if (entry.what == MSG_START) starts.emplace_back(entry.time, copy->name);
    }
  }
  std::sort(starts.begin(), starts.end());
  ASSERT_GE(starts.size(), 20u);
  for (size_t i = 0; i < starts.size(); i++) {
    EXPECT_EQ(starts[i].second, i % 2 == 0 ? "a" : "b") << "start " << i;
  }
}

TEST_F(ClockTest, ClockLinksSettleInARingAndReachTheEndOfAChain) {
  {
    SCOPED_TRACE("ring");
    Copy& a = AddCopy("a", 1001);
    Copy& b = AddCopy("b", 1002);
    fTransport.Route(1001, a.timer);
    fTransport.Route(1002, b.timer);
    Boot(a.timer, 2, 40);
    Boot(b.timer, 2, 20);
    Post(b.timer, MSG_CLOCK_TARGET, FIELD_TEAM, 1001);
    Settle();
    Post(a.timer, MSG_CLOCK_TARGET, FIELD_TEAM, 1002);
    for (int i = 0; i < 5; i++) Settle();
    EXPECT_TRUE(Same(SendsWithChains(fLog), (Lines{"eclk>1001 data=20 tick=0 from 1002/1",
                                            "eclk>1002 data=20 tick=0 from 1001/1",
                                            "eclk>1001 data=20 tick=0 from 1001/1 hop 1"})));
    EXPECT_EQ(a.timer->Peek().tempo, 20);
    EXPECT_EQ(b.timer->Peek().tempo, 20);
    fTransport.ClearRoutes();
  }
  fLog.Clear();
  {
    SCOPED_TRACE("chain");
    Copy& a = AddCopy("d", 2001);
    Copy& b = AddCopy("e", 2002);
    Copy& c = AddCopy("f", 2003);
    fTransport.Route(2002, b.timer);
    fTransport.Route(2003, c.timer);
    Boot(a.timer, 2, 40);
    Boot(b.timer, 2, 20);
    Boot(c.timer, 2, 10);
    Post(b.timer, MSG_CLOCK_TARGET, FIELD_TEAM, 2003);
    Post(a.timer, MSG_CLOCK_TARGET, FIELD_TEAM, 2002);
    for (int i = 0; i < 3; i++) Settle();
    EXPECT_EQ(c.timer->Peek().tempo, 40);
    Post(a.timer, MSG_TEMPO, FIELD_DATA, 64);
    for (int i = 0; i < 3; i++) Settle();
    EXPECT_EQ(b.timer->Peek().tempo, 64);
    EXPECT_EQ(c.timer->Peek().tempo, 64);

    // The leader quits and releases its follower, whose tempo knob answers "setv".
    fLog.Clear();
    Post(a.timer, B_QUIT_REQUESTED);
    RunUntil(system_time() + 10'000);
    EXPECT_TRUE(a.Gone());
    EXPECT_FALSE(b.timer->Peek().extclock);
    EXPECT_TRUE(Same(fLog.Lines(b.View(), false), Lines{"setv"}));
    Post(b.timer, MSG_TEMPO, FIELD_DATA, 20);
    for (int i = 0; i < 3; i++) Settle();
    EXPECT_EQ(b.timer->Peek().tempo, 20);
    EXPECT_EQ(c.timer->Peek().tempo, 20);
    EXPECT_TRUE(c.timer->Peek().extclock);
  }
}

TEST_F(ClockTest, BadClockFieldsFromAPeerAreHeldInRange) {
  struct Row {
    std::optional<int32> data, tick;
    int32 tempo, lasttick, position;
  };
  const Row rows[] = {
      {INT_MIN, 5, -1, 750, 5},        {INT_MAX, 5, 254, 2, 5},
      {-2, 0, -1, 750, 0},             {32, -5, 32, 22, 0},
      {32, INT_MIN, 32, 22, 0},        {32, INT_MAX, 32, 22, INT_MAX},
      {std::nullopt, 3, 0, 375, 3},    {32, std::nullopt, 32, 22, 0},
      {std::nullopt, std::nullopt, 0, 375, 0},
  };
  TTimer* timer = AddCopy().timer;
  Post(timer, MSG_CLOCK_TARGET, FIELD_TEAM, 555);
  for (const Row& row : rows) {
    SCOPED_TRACE("data " + (row.data ? std::to_string(*row.data) : "-") + " tick " +
                 (row.tick ? std::to_string(*row.tick) : "-"));
    BMessage message = Clock(row.data, row.tick);
    timer->PostMessage(&message);
    Settle();
    TTimer::Fields f = timer->Peek();
    EXPECT_EQ(f.tempo, row.tempo);
    EXPECT_EQ(f.lasttick, row.lasttick);
    EXPECT_EQ(f.tick, row.position);
    EXPECT_GE(f.gate, 1);
  }
  // A followed tempo far out of range, then released: the offset is added without overflow.
  BMessage huge = Clock(INT_MAX, 0);
  timer->PostMessage(&huge);
  Post(timer, MSG_INT_CLOCK);
  Post(timer, MSG_TEMPO_OFFSET, FIELD_DATA, 1);
  Settle();
  EXPECT_EQ(timer->Peek().tempo, 254);
}

TEST_F(ClockTest, ClockPositionBeyondTheStepEndsItAtTheNextTick) {
  Copy& copy = AddCopy();
  Boot(copy.timer, 1);
  Post(copy.timer, MSG_START);
  Post(copy.timer, MSG_TICK);
  const bigtime_t step2 = kFirstTick + 2 * 230'000;
  PostDuringTick(copy.timer, step2 + 30'000, Clock(32, 1000));
  RunUntil(step2 + 300'000);

  Lines out;
  for (const auto& entry : fLog.Entries(copy.Out())) {
    if (entry.time >= step2) out.push_back(entry.Describe(true));
  }
  auto at = [](const std::string& what, bigtime_t when) {
    return what + " @" + std::to_string(when);
  };
  EXPECT_TRUE(Same(out, (Lines{at("non0 2", step2), at("nof0", step2 + 40'000),
                        at("non0 3", step2 + 50'000), at("nof0", step2 + 160'000),
                        at("non0 4", step2 + 280'000)})));
}

}  // namespace

namespace {

bigtime_t FirstNoteOn(const MessageLog& log, const std::string& where) {
  for (const auto& entry : log.Entries(where)) {
    if (entry.what == MSG_NOTE_ON) return entry.time;
  }
  return -1;
}

TEST_F(ClockTest, AStartedCopyPlaysItsFirstStepOnTheTickOfTheCopyThatStartedIt) {
  Copy& a = AddCopy("a", 1001);
  snooze(4'000);  // b's ticks fall 4 ms after a's
  Copy& b = AddCopy("b", 1002);
  fTransport.Route(1002, b.timer);
  Boot(a.timer, 1);
  Boot(b.timer, 1);
  Post(a.timer, MSG_START_TRIGGER, FIELD_TEAM, 1002);
  Post(a.timer, MSG_TICK);
  Post(b.timer, MSG_TICK);
  Post(a.timer, MSG_START);
  RunUntil(kFirstTick + 100'000);

  const bigtime_t first = FirstNoteOn(fLog, a.Out());
  ASSERT_EQ(first, kFirstTick + 10'000);
  EXPECT_EQ(FirstNoteOn(fLog, b.Out()), first);
}

TEST_F(ClockTest, AStartDuringTheLastTickOfARunIsNotUndoneByThatRunsEnd) {
  Copy& copy = AddCopy();
  Boot(copy.timer, 1, 254);  // three ticks a step
  PostLamp(copy.timer, 0);   // one step a run
  Post(copy.timer, MSG_TICK);
  Post(copy.timer, MSG_START);  // the run plays its step on ticks +10, +20, +30 ms
  PostDuringTick(copy.timer, kFirstTick + 30'000, Chained(MSG_REMOTE_START, 2002, 1));
  RunUntil(kFirstTick + 200'000);
  EXPECT_EQ(fLog.Steps(copy.Out()), "strt 0 strt 0 stop");
}

}  // namespace

namespace {

// The clock's sends go through its link sender; a copy with no room never holds it up.
TEST_F(ClockTest, ACopyWithNoRoomGetsOnlyTheNewestClockAndNoStaleStart) {
  Copy& copy = AddCopy();
  TTimer* timer = copy.timer;
  Boot(timer, 1, 254);  // 30 ms steps
  PostLamp(timer, 0);
  Post(timer, MSG_CLOCK_TARGET, FIELD_TEAM, 555);
  Post(timer, MSG_START_TRIGGER, FIELD_TEAM, 555);
  Post(timer, MSG_TICK);
  RunUntil(kFirstTick);
  fLog.Clear();

  fTransport.Block(555, true);
  for (int32 tempo : {250, 251, 252}) Post(timer, MSG_TEMPO, FIELD_DATA, tempo);
  Post(timer, MSG_START);  // a start, then the newest clock after it
  Post(timer, MSG_TEMPO, FIELD_DATA, 253);
  Post(timer, MSG_TEMPO, FIELD_DATA, 254);
  // Room again after 55 ms: less than the longest wait of a message, but the start is out
  // of date by then (its run began at +20 ms and lasts a 30 ms step).
  fTime.At(kFirstTick + 55'000, [this] { fTransport.Block(555, false); });
  RunUntil(kFirstTick + 100'000);
  Lines sent;
  for (const auto& entry : fLog.Entries("send"))
    sent.push_back(CodeText(entry.what) + " " + std::to_string(entry.data));
  EXPECT_TRUE(Same(sent, (Lines{"eclk 252", "eclk 254"})));
  // The clock played on meanwhile.
  EXPECT_EQ(fLog.Steps(copy.Out()), "strt 0 stop");
}

TEST_F(ClockTest, ACopyThatStaysBlockedIsDroppedFromTheLinksItIsOn) {
  Copy& copy = AddCopy();
  TTimer* timer = copy.timer;
  Boot(timer, 2, 254);
  PostLamp(timer, 0);  // every step a run: a start and an end trigger each
  // Blocked before it is chosen: choosing a clock target sends it the clock at once.
  fTransport.Block(222, true);
  Post(timer, MSG_START_TRIGGER, FIELD_TEAM, 222);
  Post(timer, MSG_END_TRIGGER, FIELD_TEAM, 333);
  Post(timer, MSG_CLOCK_TARGET, FIELD_TEAM, 222);
  Post(timer, MSG_TICK);
  Post(timer, MSG_START);
  RunUntil(kFirstTick + 2'000'000);

  TTimer::Fields f = timer->Peek();
  EXPECT_EQ(f.starttarget, 0);
  EXPECT_EQ(f.clocktarget, 0);
  EXPECT_EQ(f.endtarget, 333);
  EXPECT_TRUE(f.running);
  Lines offs;
  for (const auto& entry : fLog.Entries(copy.View()))
    if (entry.what == MSG_LINK_OFF) offs.push_back(CodeText(uint32(entry.data)));
  EXPECT_TRUE(Same(offs, (Lines{"strg", "ctrg"})));
  // The healthy copy had its start at every run throughout: 30 ms apart, 2 s long.
  EXPECT_GE(fLog.Entries("send").size(), 60u);
  for (const auto& entry : fLog.Entries("send")) EXPECT_EQ(entry.team, 333);
}

}  // namespace

namespace {

// A start names the moment the first copy's run began, unchanged however many copies passed
// it on. The started clock plays its first step then: up to two ticks ahead, or at once when
// that moment has passed (the start waited for the tick it came in during, or came through
// copies that each took a tick). Once a step is over the run goes on with the step it is in
// by now, on that step's own moment; a moment further ahead, or a whole run ago, is met at
// the next tick as usual. A second start for the moment the run began is not played again.
TEST_F(ClockTest, AStartedClockPlaysItsFirstStepOnTheMomentTheStarterNamed) {
  struct Row {
    bigtime_t begins;  // after the tick the start comes in during
    bigtime_t plays;   // the run's first note-on
    int16 step;        // of that note-on
    bigtime_t behind = 0;  // how late the tick wakes: the clock is behind by that much
  };
  const Row rows[] = {
      {-300, -300, 0},           // passed a moment ago: at once, on that moment
      {-9'999, -9'999, 0},       // almost a tick ago
      {-10'000, -10'000, 0},     // a tick ago: passed on by a copy that took a tick
      {-50'000, -50'000, 0},     // five ticks ago
      {-229'999, -229'999, 0},   // the first step's last moment
      {-240'000, -10'000, 1},    // a step ago: the second step, on its moment
      {-459'999, -229'999, 1},   // the run's last moment
      {-460'000, 10'000, 0},     // a whole run ago: the next tick
      {0, 0, 0},                 // the tick itself: a catch-up tick, at once
      {4'000, 4'000, 0},
      {15'000, 15'000, 0},
      {20'000, 20'000, 0},       // two ticks ahead at most
      {25'000, 10'000, 0},
      // The tick woke 55 ms late: a moment four ticks after it has passed by now.
      {40'000, 40'000, 0, 55'000},
      {75'000, 75'000, 0, 55'000},   // two ticks after now
      {85'000, 10'000, 0, 55'000},   // further: the next tick
  };
  Copy& copy = AddCopy();
  Boot(copy.timer, 1);
  PostLamp(copy.timer, 1);  // runs of two 230 ms steps
  Post(copy.timer, MSG_TICK);
  bigtime_t tick = kFirstTick + 100'000;
  int32 serial = 1;
  auto startAt = [&](bigtime_t begins) {
    BMessage start = Chained(MSG_REMOTE_START, 2002, serial++);
    start.AddInt32(FIELD_HOPS, 1);
    start.AddInt64(FIELD_START_TIME, begins);
    return start;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("begins " + std::to_string(row.begins));
    fLog.Clear();
    if (row.behind > 0) fTime.At(tick, [behind = row.behind] { snooze(behind); });
    PostDuringTick(copy.timer, tick, startAt(tick + row.begins));
    RunUntil(tick + 600'000);  // the run is over
    std::vector<MessageLog::Entry> ons;
    for (const auto& entry : fLog.Entries(copy.Out()))
      if (entry.what == MSG_NOTE_ON) ons.push_back(entry);
    ASSERT_FALSE(ons.empty());
    EXPECT_EQ(ons[0].time - tick, row.plays);
    EXPECT_EQ(ons[0].step, row.step);
    EXPECT_EQ(fLog.Count(copy.Out(), MSG_START), 1u);
    // The next start comes during a tick of the grid the clock keeps from then on, once
    // this run is over.
    tick = ons[0].time + 100 * 10'000;
  }

  // Another chain's start for the moment the run in progress began: it is begun already.
  fLog.Clear();
  PostDuringTick(copy.timer, tick, startAt(tick + 10'000));
  PostDuringTick(copy.timer, tick + 20'000, startAt(tick + 10'000));
  RunUntil(tick + 600'000);
  EXPECT_EQ(fLog.Steps(copy.Out()), "strt 0 1 stop");
}

}  // namespace

namespace {

// Copies linked by start triggers, in a chain (0 -> 1 -> ...) or a ring (... -> 0), every
// one in Repeat, on clocks of their own grids (each made 3.7 ms after the one before). Every
// message between copies takes 6 ms: a start reaches the next copy while its tick sleeps,
// so it is handled after that tick, and a start passed on reaches the copy after that a
// tick or more past its moment. Copy 0 is started once; from then on every copy plays each
// step once, on the same moment as copy 0, run after run. A copy that the start reaches
// once copy 0's first step is over joins in the step copy 0 is in.
TEST_F(ClockTest, LinkedCopiesInRepeatPlayEveryStepOnceAndAllTogetherRunAfterRun) {
  struct Row {
    const char* what;
    int copies;
    bool ring;
    int32 tempo;
    int stepsARun;
  };
  const Row rows[] = {
      {"one link", 2, false, 32, 2},
      {"a ring of two", 2, true, 32, 2},
      {"a ring of three", 3, true, 32, 2},
      {"a chain of four", 4, false, 32, 2},
      {"a chain of eight", 8, false, 32, 2},
      {"a ring of sixteen", 16, true, 32, 2},
      // A lap of 31 hops, each a tick: slower steps, so that it reaches every copy in the
      // first step.
      {"a ring of thirty-two", 32, true, 10, 2},
      // 60 ms steps: the later copies hear of the start a step or more after its moment.
      {"a chain of eight, hops longer than a step", 8, false, 127, 4},
  };
  constexpr int kRuns = 4;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TearDown();
    fLog.Clear();
    SetUp();
    fTransport.Delay(&fTime, 6'000);
    std::vector<Copy*> copies;
    for (int i = 0; i < row.copies; i++) {
      if (i > 0) snooze(3'700);
      copies.push_back(&AddCopy("c" + std::to_string(i), kTeam + i, row.tempo));
    }
    for (int i = 0; i < row.copies; i++) {
      TTimer* timer = copies[i]->timer;
      fTransport.Route(timer->Team(), timer);
      Boot(timer, 2, row.tempo);
      PostLamp(timer, int16(row.stepsARun - 1));
      if (row.ring || i + 1 < row.copies)
        Post(timer, MSG_START_TRIGGER, FIELD_TEAM, copies[(i + 1) % row.copies]->timer->Team());
      Post(timer, MSG_TICK);
    }
    snooze(200'000);
    Post(copies[0]->timer, MSG_START);
    const bigtime_t step = StepLength::StepTicks(row.tempo) * 10'000;
    const int steps = kRuns * row.stepsARun;
    RunUntil(system_time() + 20'000 + steps * step);

    // Copy 0's steps: one a step, from the moment its run began.
    std::vector<MessageLog::Entry> first;
    for (const auto& entry : fLog.Entries(copies[0]->Out()))
      if (entry.what == MSG_NOTE_ON) first.push_back(entry);
    ASSERT_FALSE(first.empty());
    const bigtime_t begins = first[0].time;
    const bigtime_t end = begins + steps * step;
    Lines expected;
    for (int i = 0; i < steps; i++)
      expected.push_back("non0 " + std::to_string(i % row.stepsARun) + " @" +
                         std::to_string(begins + i * step));
    for (int k = 0; k < row.copies; k++) {
      SCOPED_TRACE(copies[k]->name);
      Lines played;
      for (const auto& entry : fLog.Entries(copies[k]->Out()))
        if (entry.what == MSG_NOTE_ON && entry.time < end) played.push_back(entry.Describe(true));
      // The steps over before the start can have reached this copy: its hops took a tick
      // each, and the first one up to two.
      const size_t over = size_t(std::min<bigtime_t>((k + 1) * 10'000 / step, steps));
      const size_t missed = expected.size() - std::min(played.size(), expected.size());
      EXPECT_LE(missed, over);
      EXPECT_TRUE(Same(played, Lines(expected.begin() + long(missed), expected.end())));
      // Started once, by copy 0's start; every run after that is its own.
      EXPECT_EQ(fLog.Count(copies[k]->Out(), MSG_START), 1u);
    }
  }
}

}  // namespace
