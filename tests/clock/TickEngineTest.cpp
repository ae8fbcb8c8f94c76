/*
 * Drives TTimer by posting it messages under virtual time, then checks either the fields Peek
 * returns or the timed lines its partners logged. The first tests cover how tempo and duty become
 * tick counts; the later ones play runs and compare what was logged, moment by moment. A tick is
 * 10 ms and a step lasts lasttick + 1 ticks, so tempo 32 gives 22 + 1 ticks, or 230 ms. Posted
 * messages must be handled before their results are read, which is why Settle or RunUntil stands
 * between a Post and its checks.
 */
#include <climits>

#include "ClockTest.h"

namespace {

using Lines = std::vector<std::string>;

// Builds the text an entry gives when described with its time, so that expected lines compare as
// plain strings: At("non0 3", 1110000) is "non0 3 @1110000".
std::string At(const std::string& what, bigtime_t when) {
  return what + " @" + std::to_string(when);
}

TEST_F(ClockTest, StepAndGateLengthsFollowTempoAndDuty) {
  struct Row {
    int32 tempo, lasttick, halftick, gate64, gateMinus1, gate127;
  };
  // The rows fit lasttick = 750 / (tempo + 2) and gate = (duty + 2) * lasttick / 128, both
  // truncated, with a gate of at least 1. At tempo 32, lasttick is 750 / 34 = 22; duty 64 gives 66
  // * 22 / 128 = 11, duty -1 gives 0 and so 1, and duty 127 gives 22.
  const Row rows[] = {
      {-1, 750, 375, 386, 5, 755}, {0, 375, 187, 193, 2, 377}, {10, 62, 31, 31, 1, 62},
      {32, 22, 11, 11, 1, 22},     {64, 11, 5, 5, 1, 11},      {127, 5, 2, 2, 1, 5},
      {254, 2, 1, 1, 1, 2},
  };
  TTimer* timer = AddCopy().timer;
  for (const Row& row : rows) {
    SCOPED_TRACE("tempo " + std::to_string(row.tempo));
    // The row before left the duty at 126, and gate64 holds only for 64.
    Post(timer, MSG_DUTY, FIELD_DATA, 64);
    Post(timer, MSG_TEMPO, FIELD_DATA, row.tempo);
    Settle();
    TTimer::Fields f = timer->Peek();
    EXPECT_EQ(f.tempo, row.tempo);
    EXPECT_EQ(f.lasttick, row.lasttick);
    EXPECT_EQ(f.halftick, row.halftick);
    EXPECT_EQ(f.gate, row.gate64);
    Post(timer, MSG_DUTY, FIELD_DATA, -1);
    Settle();
    EXPECT_EQ(timer->Peek().gate, row.gateMinus1);
    Post(timer, MSG_DUTY, FIELD_DATA, 127);
    Settle();
    EXPECT_EQ(timer->Peek().gate, row.gate127);
    Post(timer, MSG_DUTY, FIELD_DATA, 126);  // the note-off on the step's last tick
    Settle();
    // 126 + 2 cancels the divisor 128, so the gate equals lasttick at every tempo.
    EXPECT_EQ(timer->Peek().gate, row.lasttick);
  }
}

TEST_F(ClockTest, ConstructorGateFollowsTheInitialDutyUntilTheFirstKnob) {
  struct Row {
    int32 tempo, duty, lasttick, gate;
  };
  // duty x lasttick / 127, truncated toward zero and with no lower bound.
  const Row rows[] = {{32, 64, 22, 11}, {0, 127, 375, 375}, {-1, 64, 750, 377},
                      {10, -1, 62, 0},  {127, 0, 5, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE("tempo " + std::to_string(row.tempo) + " duty " + std::to_string(row.duty));
    // Read just before the copy is made: virtual time stands still meanwhile, so the first tick
    // time can be checked exactly.
    bigtime_t made = system_time();
    Copy& copy = AddCopy(std::to_string(fCopies.size()), kTeam, row.tempo, row.duty);
    TTimer::Fields f = copy.timer->Peek();
    EXPECT_EQ(f.tempo, row.tempo);
    EXPECT_EQ(f.basetempo, row.tempo);
    EXPECT_EQ(f.lasttick, row.lasttick);
    EXPECT_EQ(f.halftick, row.lasttick / 2);
    EXPECT_EQ(f.gate, row.gate);
    EXPECT_EQ(f.ticktime, made + 100'000);
    EXPECT_EQ(f.mode, 2);
    EXPECT_EQ(f.laststep, 15);
    EXPECT_EQ(f.endstep, 15);
    EXPECT_EQ(f.shotstep, 15);
    EXPECT_TRUE(f.ticking);
    EXPECT_FALSE(f.running);
    // The first duty message switches to the running formula.
    Post(copy.timer, MSG_DUTY, FIELD_DATA, row.duty);
    Settle();
    // The two formulas differ most at the ends: duty 127 at tempo 0 goes from 375 to 129 * 375 /
    // 128 = 377, beyond the step, and duty -1 at tempo 10 goes from 0 to the lower bound 1.
    int32 expected = (row.duty + 2) * row.lasttick / 128;
    EXPECT_EQ(copy.timer->Peek().gate, expected == 0 ? 1 : expected);
  }
}

TEST_F(ClockTest, AppliedTempoIsHeldBetweenMinus1And254) {
  struct Row {
    int32 knob, offset, tempo, lasttick;
  };
  // The tempo is the knob plus the offset, and the bounds apply to the true sum, which may not fit
  // in 32 bits: 127 + INT_MAX must end at 254 and not wrap to -1. INT_MAX + INT_MIN is -1, already
  // on the lower bound.
  const Row rows[] = {
      {-2, 0, -1, 750},      {INT_MIN, 0, -1, 750},       {INT_MAX, 0, 254, 2},
      {255, 0, 254, 2},      {-1, -1, -1, 750},           {127, 127, 254, 2},
      {127, INT_MAX, 254, 2}, {INT_MIN, INT_MIN, -1, 750}, {INT_MAX, INT_MIN, -1, 750},
  };
  TTimer* timer = AddCopy().timer;
  for (const Row& row : rows) {
    SCOPED_TRACE("knob " + std::to_string(row.knob) + " offset " + std::to_string(row.offset));
    Post(timer, MSG_TEMPO, FIELD_DATA, row.knob);
    Post(timer, MSG_TEMPO_OFFSET, FIELD_DATA, row.offset);
    Settle();
    TTimer::Fields f = timer->Peek();
    // The knob and the offset are kept as posted; only their sum is bounded.
    EXPECT_EQ(f.basetempo, row.knob);
    EXPECT_EQ(f.tempooffset, row.offset);
    EXPECT_EQ(f.tempo, row.tempo);
    EXPECT_EQ(f.lasttick, row.lasttick);
    EXPECT_GE(f.gate, 1);
  }
}

TEST_F(ClockTest, SingleRunAtTempo32PlaysEachStepOnceThenStops) {
  Copy& copy = AddCopy();
  Boot(copy.timer, 1);
  // Posted ahead of the first tick, so "strt" carries kStart while step 0 waits for kFirstTick.
  Post(copy.timer, MSG_START);
  Post(copy.timer, MSG_TICK);
  RunUntil(5'100'000);

  Lines out{At("strt", kStart)};
  Lines view{At("loff", kStart), At("loff", kStart)};  // the two selector messages
  for (int step = 0; step < 16; step++) {
    // Gate and halftick are both 11 here, so "nof0" and "half" share the moment 110 ms into the
    // step. The lamp goes out on tick 22, one tick before the next step begins.
    bigtime_t begins = kFirstTick + step * 230'000;
    std::string no = " " + std::to_string(step);
    out.push_back(At("non0" + no, begins));
    out.push_back(At("nof0", begins + 110'000));
    view.push_back(At("puls", begins));
    view.push_back(At("lpon" + no, begins));
    view.push_back(At("half", begins + 110'000));
    view.push_back(At("loff", begins + 220'000));
  }
  // The run ends on the last tick of step 15, so "stop" shares its moment with the last "loff".
  bigtime_t end = kFirstTick + 15 * 230'000 + 220'000;
  out.push_back(At("stop", end));
  // The clock lamp goes on blinking after the run.
  view.push_back(At("puls", end + 10'000));
  view.push_back(At("half", end + 120'000));
  view.push_back(At("puls", end + 240'000));
  EXPECT_TRUE(Same(fLog.Lines(copy.Out(), true), out));
  EXPECT_TRUE(Same(fLog.Lines(copy.View(), true), view));

  TTimer::Fields f = copy.timer->Peek();
  EXPECT_FALSE(f.running);
  EXPECT_EQ(f.step, 16);  // where the run left it
}

TEST_F(ClockTest, RepeatRunFollowsStep15WithStep0AndStopsAfterTheSoundingStep) {
  Copy& copy = AddCopy();
  Boot(copy.timer, 2);
  Post(copy.timer, MSG_TICK);
  // Started at tick 5 of the idle clock: the run begins on the next tick.
  PostDuringTick(copy.timer, kFirstTick + 50'000, MSG_START);
  bigtime_t first = kFirstTick + 60'000;
  // Start/Stop again during step 6 of the third run.
  PostDuringTick(copy.timer, first + (32 + 6) * 230'000 + 50'000, MSG_START);
  RunUntil(first + 40 * 230'000);

  Lines out{At("strt", kFirstTick + 50'000)};
  Lines lamps;
  // The stop asked for in step 6 of the third run lets that step finish, so 16 + 16 + 7 = 39 notes
  // sound. The moment counts on from n while the step number wraps: n = 38 is step 6.
  for (int n = 0; n < 39; n++) {
    bigtime_t begins = first + n * 230'000;
    std::string no = " " + std::to_string(n % 16);
    out.push_back(At("non0" + no, begins));
    out.push_back(At("nof0", begins + 110'000));
    lamps.push_back(At("lpon" + no, begins));
  }
  out.push_back(At("stop", first + 38 * 230'000 + 220'000));
  EXPECT_TRUE(Same(fLog.Lines(copy.Out(), true), out));

  Lines seen;
  for (const auto& entry : fLog.Entries(copy.View())) {
    if (entry.what == MSG_LAMP_ON) seen.push_back(entry.Describe(true));
  }
  EXPECT_TRUE(Same(seen, lamps));
  EXPECT_FALSE(copy.timer->Peek().running);
}

TEST_F(ClockTest, TempoChangeEndsAStepThatIsAlreadyLongerThanTheNewLength) {
  Copy& copy = AddCopy();
  Boot(copy.timer, 1);
  Post(copy.timer, MSG_START);
  Post(copy.timer, MSG_TICK);
  // At tick 8 of step 0, before its half: tempo 127 makes a step 6 ticks long, gate 2.
  BMessage faster(MSG_TEMPO);
  faster.AddInt32(FIELD_DATA, 127);
  PostDuringTick(copy.timer, kFirstTick + 80'000, faster);
  // Ends between two ticks, before the note-off of step 2 is due.
  RunUntil(kFirstTick + 165'000);

  // Tick 9 is the first to see the new length. It is past both the gate of 2 and the last tick, 5,
  // so note-off and lamp-off come together and step 1 starts a tick later. Step 0 gets no "half",
  // as its tick 11 is never reached.
  const bigtime_t t = kFirstTick;
  Lines out{At("strt", kStart),       At("non0 0", t),          At("nof0", t + 90'000),
            At("non0 1", t + 100'000), At("nof0", t + 120'000), At("non0 2", t + 160'000)};
  Lines view{At("loff", kStart),       At("loff", kStart),        At("puls", t),
             At("lpon 0", t),          At("loff", t + 90'000),    At("puls", t + 100'000),
             At("lpon 1", t + 100'000), At("half", t + 120'000),  At("loff", t + 150'000),
             At("puls", t + 160'000),  At("lpon 2", t + 160'000)};
  EXPECT_TRUE(Same(fLog.Lines(copy.Out(), true), out));
  EXPECT_TRUE(Same(fLog.Lines(copy.View(), true), view));
}

TEST_F(ClockTest, ExtremeDutiesAtTempo0) {
  // Duty -1: the note-off two ticks after the note-on. Duty 127: the gate lies beyond the
  // step, so no note-off comes at all and each note-on finds the last still sounding.
  Copy& shortest = AddCopy("short");
  Copy& longest = AddCopy("long");
  Boot(shortest.timer, 1, 0, -1);
  // A step at tempo 0 is 376 ticks, or 3.76 s, so the runs are kept to one and two steps. The long
  // gate needs the second step to show a note-on with no note-off before it.
  PostLamp(shortest.timer, 0);
  Boot(longest.timer, 1, 0, 127);
  PostLamp(longest.timer, 1);
  for (Copy* copy : {&shortest, &longest}) {
    Post(copy->timer, MSG_START);
    Post(copy->timer, MSG_TICK);
  }
  RunUntil(kFirstTick + 8'000'000);

  const bigtime_t t = kFirstTick;
  EXPECT_TRUE(Same(fLog.Lines(shortest.Out(), true),
            (Lines{At("strt", kStart), At("non0 0", t), At("nof0", t + 20'000),
                   At("stop", t + 3'750'000)})));
  EXPECT_TRUE(Same(fLog.Lines(longest.Out(), true),
            (Lines{At("strt", kStart), At("non0 0", t), At("non0 1", t + 3'760'000),
                   At("stop", t + 3'760'000 + 3'750'000)})));
  // The run is over, yet the note still counts as sounding, because no tick reached gate 377.
  EXPECT_TRUE(longest.timer->Peek().noteon);
}

TEST_F(ClockTest, QuitReleasesTheFollowerAndRunsNoFurtherTick) {
  Copy& copy = AddCopy();
  Boot(copy.timer, 2);
  Post(copy.timer, MSG_CLOCK_TARGET, FIELD_TEAM, 444);
  Post(copy.timer, MSG_START);
  Post(copy.timer, MSG_TICK);
  // Asked while tick 5 sleeps: that tick's "str0" is queued behind the request.
  PostDuringTick(copy.timer, kFirstTick + 50'000, B_QUIT_REQUESTED);
  // Goes past the note-off due at 110 ms and step 1 due at 230 ms, so their absence from the log
  // shows that ticking has ended.
  RunUntil(kFirstTick + 300'000);

  EXPECT_TRUE(copy.Gone());
  EXPECT_TRUE(Same(fLog.Lines("send", true),
            (Lines{At("eclk>444 data=32 tick=0", kStart),
                   At("iclk>444", kFirstTick + 50'000)})));
  EXPECT_TRUE(Same(fLog.Lines(copy.Out(), true), (Lines{At("strt", kStart), At("non0 0", kFirstTick)})));
  for (const auto& entry : fLog.Entries(copy.View())) EXPECT_LE(entry.time, kFirstTick + 50'000);
}

}  // namespace
