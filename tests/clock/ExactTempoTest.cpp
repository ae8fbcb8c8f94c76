// Exact tempos on the clock's own steps: any number of beats per minute, each step on the
// moment nearest its exact one, with no drift; the tempo knob's whole ticks stay as they are.
#include <cmath>

#include "ClockTest.h"
#include "clock/StepLength.h"

namespace {

void PostExact(BLooper* looper, int64 microBpm) {
  BMessage message(MSG_EXACT_TEMPO);
  message.AddInt64(FIELD_DATA, microBpm);
  looper->PostMessage(&message);
}

TEST_F(ClockTest, AtAnExactTempoEveryStepBeginsOnItsExactMoment) {
  struct Row {
    int64 microBpm;
    int32 lasttick;  // the step's whole ticks, for the gate and the lamp
  };
  // 125 ms, 117.1875 ms (5625 frames at 48 kHz), 154.1623 ms, the fastest and the slowest.
  const Row rows[] = {{120'000'000, 12}, {128'000'000, 11}, {97'300'000, 14},
                      {300'000'000, 4},  {20'000'000, 74}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.microBpm) + " micro-BPM");
    Copy& copy = AddCopy(std::to_string(fCopies.size()));
    Boot(copy.timer, 2, 32);
    PostExact(copy.timer, row.microBpm);
    Post(copy.timer, MSG_TICK);
    RunUntil(system_time() + 400'000);
    Post(copy.timer, MSG_START);
    const double length = 15e12 / double(row.microBpm);
    RunUntil(system_time() + bigtime_t(40 * length) + 200'000);
    std::vector<bigtime_t> notes;
    for (const MessageLog::Entry& e : fLog.Entries(copy.Out()))
      if (e.what == MSG_NOTE_ON) notes.push_back(e.time);
    ASSERT_GE(notes.size(), 40u);
    for (size_t k = 0; k < notes.size(); k++)
      EXPECT_EQ(notes[k], notes[0] + std::llround(double(k) * length)) << "step " << k;
    const TTimer::Fields f = copy.timer->Peek();
    EXPECT_DOUBLE_EQ(f.steplength, length);
    EXPECT_EQ(f.lasttick, row.lasttick);
    EXPECT_EQ(f.gate, StepLength::Gate(64, row.lasttick));
    Post(copy.timer, B_QUIT_REQUESTED);
    RunUntil(system_time() + 300'000);
    fLog.Clear();
  }
}

TEST_F(ClockTest, AnExactTempoGivesWayToTheKnobsWholeTicksAndIsHeldToItsRange) {
  TTimer* timer = AddCopy().timer;
  Boot(timer, 2, 32);
  struct Row {
    int64 sent;
    int64 taken;
    double length;
  };
  const Row rows[] = {{120'000'000, 120'000'000, 125'000},
                      {0, 0, 230'000},  // the knob's 32 again
                      {5'000'000, kLowestExactTempo, 750'000},
                      {900'000'000, kHighestExactTempo, 50'000},
                      {-3, 0, 230'000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sent);
    PostExact(timer, row.sent);
    Settle();
    EXPECT_EQ(timer->Peek().exacttempo, row.taken);
    EXPECT_DOUBLE_EQ(timer->Peek().steplength, row.length);
  }
  // Row C's "Clock" adds two beats per minute a value to an exact tempo, as to 2t + 4.
  PostExact(timer, 120'000'000);
  Post(timer, MSG_TEMPO_OFFSET, FIELD_DATA, 5);
  Settle();
  EXPECT_DOUBLE_EQ(timer->Peek().steplength, 15e6 / 130);
}

TEST_F(ClockTest, AClockLinkCarriesAnExactTempoAndOlderLeadersStillWork) {
  Copy& a = AddCopy("a", 1001);
  Copy& b = AddCopy("b", 1002);
  fTransport.Route(1002, b.timer);
  Boot(a.timer, 2, 40);
  Boot(b.timer, 2, 20);
  PostExact(a.timer, 128'000'000);
  Post(a.timer, MSG_CLOCK_TARGET, FIELD_TEAM, 1002);
  for (int i = 0; i < 3; i++) Settle();
  EXPECT_TRUE(b.timer->Peek().extclock);
  EXPECT_DOUBLE_EQ(b.timer->Peek().steplength, 15e6 / 128);
  // A leader that knows only the tempo knob's message: whole ticks.
  BMessage old = Chained(MSG_EXT_CLOCK, 3003, 9);
  old.AddInt32(FIELD_DATA, 64);
  old.AddInt32(FIELD_TICK, 0);
  b.timer->PostMessage(&old);
  Settle();
  EXPECT_EQ(b.timer->Peek().tempo, 64);
  EXPECT_DOUBLE_EQ(b.timer->Peek().steplength, 120'000);
  fTransport.ClearRoutes();
}

}  // namespace
