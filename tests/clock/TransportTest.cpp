/*
 * Checks how starts, run ends, lamps and mode changes move a clock between idle, running and about
 * to stop. The first two tests post no MSG_TICK, so what they log comes from the posted messages
 * alone; the last one lets the clock tick and posts its changes at chosen ticks of a run. Mode 0
 * is Step, 1 is Single and 2 is Repeat. Each table row makes its own copy under its own name,
 * which keeps the rows apart in the shared log, and quits it before the next row.
 */
#include "ClockTest.h"
#include "tests/support/CodeText.h"

namespace {

using Lines = std::vector<std::string>;

enum class State { Idle, Running, Stopping };

const char* Name(State state) {
  switch (state) {
    case State::Idle: return "Idle";
    case State::Running: return "Running";
    default: return "Stopping";
  }
}

// The stop flag is looked at only while the clock runs, so its value in an idle clock does not
// matter.
State StateOf(const TTimer::Fields& f) {
  if (!f.running) return State::Idle;
  return f.stopatend ? State::Stopping : State::Running;
}

// Both triggers send the same code, "str2", so two different teams are needed to tell a run's
// start from its end.
constexpr team_id kStartTarget = 222;
constexpr team_id kEndTarget = 333;

TEST_F(ClockTest, TransportFollowsItsStateTable) {
  struct Row {
    State from;
    int32 mode;
    uint32 what;
    State to;
    Lines output;  // posted to the output looper
    Lines sends;   // sent to other copies
  };
  // In Step mode neither kind of start has an effect, whatever the state. Elsewhere the button
  // stops a run in progress, while a remote start begins it again, even with a stop pending. A run
  // that ends in Repeat with no stop pending goes on at once: the end trigger is sent first, then
  // the start trigger, and the output gets nothing.
  const Row rows[] = {
      {State::Idle, 1, MSG_START, State::Running, {"strt"}, {"str2>222"}},
      {State::Idle, 2, MSG_REMOTE_START, State::Running, {"strt"}, {"str2>222"}},
      {State::Idle, 0, MSG_START, State::Idle, {}, {}},
      {State::Idle, 0, MSG_REMOTE_START, State::Idle, {}, {}},
      {State::Running, 1, MSG_START, State::Stopping, {}, {}},
      {State::Running, 2, MSG_REMOTE_START, State::Running, {"strt"}, {"str2>222"}},
      {State::Running, 0, MSG_START, State::Running, {}, {}},
      {State::Stopping, 0, MSG_REMOTE_START, State::Stopping, {}, {}},
      {State::Stopping, 2, MSG_START, State::Stopping, {}, {}},
      {State::Stopping, 1, MSG_REMOTE_START, State::Running, {"strt"}, {"str2>222"}},
      {State::Running, 2, MSG_RUN_END, State::Running, {}, {"str2>333", "str2>222"}},
      {State::Running, 1, MSG_RUN_END, State::Idle, {"stop"}, {"str2>333"}},
      {State::Running, 0, MSG_RUN_END, State::Idle, {"stop"}, {"str2>333"}},
      {State::Stopping, 2, MSG_RUN_END, State::Idle, {"stop"}, {"str2>333"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(Name(row.from)) + " mode " + std::to_string(row.mode) + " " +
                 CodeText(row.what));
    Copy& copy = AddCopy(std::to_string(fCopies.size()));
    TTimer* timer = copy.timer;
    // A clock in Step mode ignores Start, so rows that need a run in mode 0 boot in Single, start,
    // and switch to Step afterwards.
    Boot(timer, row.from != State::Idle && row.mode == 0 ? 1 : row.mode);
    Post(timer, MSG_START_TRIGGER, FIELD_TEAM, kStartTarget);
    Post(timer, MSG_END_TRIGGER, FIELD_TEAM, kEndTarget);
    PostLamp(timer, 9);
    if (row.from != State::Idle) Post(timer, MSG_START);
    // A second Start during the run asks for the stop and so gives Stopping.
    if (row.from == State::Stopping) Post(timer, MSG_START);
    if (row.mode == 0 && row.from != State::Idle) Post(timer, MSG_SELECT, FIELD_DATA, 0);
    Settle();
    ASSERT_EQ(StateOf(timer->Peek()), row.from);
    // The preparation itself logs "strt" and "str2>222", which must not count for the row.
    fLog.Clear();

    Post(timer, row.what);
    Settle();
    TTimer::Fields f = timer->Peek();
    EXPECT_EQ(StateOf(f), row.to) << Name(StateOf(f));
    EXPECT_TRUE(Same(fLog.Lines(copy.Out(), false), row.output));
    EXPECT_TRUE(Same(fLog.Lines("send", false), row.sends));
    // A stop by hand ends the run after the step now sounding (the clock stands at 0).
    bool stopped = row.what == MSG_START && row.mode != 0 && row.from != State::Idle;
    // A start sets the end to the lamp's step, 9. This also holds for the Stopping row, where the
    // pending stop had moved it to 0.
    bool started = !row.output.empty() && row.output[0] == "strt";
    if (stopped) {
      EXPECT_EQ(f.endstep, 0);
    }
    if (started) {
      EXPECT_EQ(f.endstep, 9);
    }

    Post(timer, B_QUIT_REQUESTED);
    RunUntil(system_time() + 10'000);
  }
}

TEST_F(ClockTest, StepModeSoundsTheNextStepWhileTheButtonIsHeld) {
  Copy& copy = AddCopy();
  Boot(copy.timer, 0);
  PostLamp(copy.timer, 3);
  Settle();
  fLog.Clear();

  // One click, down and up; the step sounds on the press and its note-off comes with the release.
  auto press = [&](int times) {
    for (int i = 0; i < times; i++) {
      Post(copy.timer, MSG_SHOT);
      Post(copy.timer, MSG_BUTTON_UP);
    }
  };
  Post(copy.timer, MSG_START);  // ignored in Step mode
  press(1);
  Settle();
  EXPECT_TRUE(Same(fLog.Lines(copy.Out(), false), (Lines{"non0 0", "nof0"})));
  EXPECT_TRUE(Same(fLog.Lines(copy.View(), false), (Lines{"loff", "lpon 0"})));

  // Presses so far gave 0; these four give 1 2 3 0, and the five after the lamp moves to 15 give 1
  // 2 3 4 5.
  press(4);  // wraps after the last step
  PostLamp(copy.timer, 15);
  press(5);
  PostLamp(copy.timer, 2);  // below the step last sounded (5): the next press sounds 0
  press(1);
  Post(copy.timer, MSG_SELECT, FIELD_DATA, 0);  // after a mode change the first press sounds 0
  press(1);
  Settle();
  EXPECT_EQ(fLog.Steps(copy.Out()), "0 1 2 3 0 1 2 3 4 5 0 0");
  // One note-off for each press: 1 + 4 + 5 + 1 + 1 = 12.
  EXPECT_EQ(fLog.Count(copy.Out(), MSG_NOTE_OFF), 12u);
  EXPECT_FALSE(copy.timer->Peek().running);

  // Outside Step mode the Step button does nothing.
  fLog.Clear();
  Post(copy.timer, MSG_SELECT, FIELD_DATA, 1);
  press(2);
  Settle();
  EXPECT_TRUE(Same(fLog.Lines(copy.Out(), false), Lines{}));
}

TEST_F(ClockTest, LampsAndStartsChangeTheRunInProgress) {
  // Each action is posted during tick `tick` of step `step` of the first run.
  struct Action {
    int step, tick;
    uint32 what;
    int32 value;  // "No." for "lamp", "data" for "slct"
  };
  struct Row {
    const char* name;
    int32 mode;
    std::vector<Action> actions;
    int steps;  // how long to let it run, in steps of the first run
    const char* expected;
  };
  // A lamp set behind the sounding step lets that step finish and counts from the next pass: 0 to
  // 9, then 0 to 3 twice, fills 18 steps. A lamp set during a pending stop moves the stop, from
  // step 5 to step 12. Leaving Repeat lets the current pass play to its end.
  const Row rows[] = {
      {"lamp 3 during step 9, Single", 1, {{9, 5, MSG_LAMP, 3}, {12, 0, MSG_START, 0}}, 20,
       "strt 0 1 2 3 4 5 6 7 8 9 stop strt 0 1 2 3 stop"},
      {"lamp 3 during step 9, Repeat", 2, {{9, 5, MSG_LAMP, 3}}, 18,
       "strt 0 1 2 3 4 5 6 7 8 9 0 1 2 3 0 1 2 3"},
      {"lamp 12 while a stop is pending at step 5", 2,
       {{5, 3, MSG_START, 0}, {5, 6, MSG_LAMP, 12}}, 20,
       "strt 0 1 2 3 4 5 6 7 8 9 10 11 12 stop"},
      {"start from another copy during step 7", 1, {{7, 5, MSG_REMOTE_START, 0}}, 30,
       "strt 0 1 2 3 4 5 6 7 strt 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 stop"},
      {"start from another copy cancels a pending stop", 2,
       {{4, 2, MSG_START, 0}, {4, 9, MSG_REMOTE_START, 0}}, 21,
       "strt 0 1 2 3 4 strt 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 0"},
      {"Repeat switched to Single during a run", 2, {{4, 2, MSG_SELECT, 1}}, 20,
       "strt 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 stop"},
      {"Repeat switched to Step during a run", 2, {{4, 2, MSG_SELECT, 0}}, 20,
       "strt 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 stop"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Copy& copy = AddCopy(std::to_string(fCopies.size()));
    // Step 0 falls 110 ms after the copy is made, so this is read before virtual time moves on.
    bigtime_t first = system_time() + 110'000;
    Boot(copy.timer, row.mode);
    Post(copy.timer, MSG_START);
    Post(copy.timer, MSG_TICK);
    for (const Action& action : row.actions) {
      BMessage message(action.what);
      // The lamp's step travels as an int16 and the mode as an int32; the two kinds of start carry
      // no value.
      if (action.what == MSG_LAMP) message.AddInt16(FIELD_STEP, int16(action.value));
      if (action.what == MSG_SELECT) message.AddInt32(FIELD_DATA, action.value);
      PostDuringTick(copy.timer, first + action.step * 230'000 + action.tick * 10'000, message);
    }
    // Stops half a tick before the next step would begin. In the cancelled-stop row the second run
    // starts at tick 4 * 23 + 10 = 102 and wraps at 102 + 16 * 23 = 470, inside the 21 * 23 = 483
    // ticks, hence the final 0.
    RunUntil(first + row.steps * 230'000 - 5'000);
    EXPECT_EQ(fLog.Steps(copy.Out()), row.expected);

    Post(copy.timer, B_QUIT_REQUESTED);
    RunUntil(system_time() + 20'000);
  }
}

}  // namespace
