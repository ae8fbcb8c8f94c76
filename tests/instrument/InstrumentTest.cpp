// The instrument with no window, no display and no application: what its commands reach
// (the clock or the output, and every listener but the one that sent them), what it drops,
// and the whole state it tells a new listener and every listener after a pattern opens.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codes/Commands.h"
#include "codes/ControlRole.h"
#include "codes/Grid.h"
#include "codes/MessageCodes.h"
#include "codes/Reverb.h"
#include "codes/RowMode.h"
#include "instrument/TInstrument.h"
#include "platform/app/Application.h"
#include "platform/app/Looper.h"
#include "tests/panel/HeadlessInstrument.h"
#include "tests/panel/StandIns.h"
#include "tests/support/CodeText.h"

namespace {

// A view's stand-in: keeps every notice it is sent.
class Listener : public BHandler {
public:
  void MessageReceived(BMessage* message) override { log.Add(*message); }
  MessageRecorder log;
};

// The listeners' looper, with two of them. Ended by Quit(), which deletes it.
class Views : public BLooper {
public:
  Views() : BLooper("views") {
    AddHandler(&first);
    AddHandler(&second);
    Run();
  }
  ~Views() override {
    RemoveHandler(&first);
    RemoveHandler(&second);
  }
  Listener first, second;
};

// "code" and the command's fields, for comparing what reached a looper or a listener.
std::string Line(const BMessage& m) {
  std::string line = CodeText(m.what == MSG_CHANGED ? uint32(m.FindInt32(FIELD_CHANGE)) : m.what);
  if (m.HasField(FIELD_ROW, B_INT16_TYPE)) line += " CH " + std::to_string(m.FindInt16(FIELD_ROW));
  if (m.HasField(FIELD_STEP, B_INT16_TYPE)) line += " No. " + std::to_string(m.FindInt16(FIELD_STEP));
  if (m.HasField(FIELD_DATA, B_INT32_TYPE)) line += " data " + std::to_string(m.FindInt32(FIELD_DATA));
  if (m.HasField(FIELD_DATA, B_INT16_TYPE)) line += " data16 " + std::to_string(m.FindInt16(FIELD_DATA));
  if (m.HasField(FIELD_INST, B_INT16_TYPE)) line += " inst " + std::to_string(m.FindInt16(FIELD_INST));
  if (m.HasField(FIELD_REVERB, B_INT16_TYPE)) line += " Reverb " + std::to_string(m.FindInt16(FIELD_REVERB));
  if (m.HasField(FIELD_TEAM, B_INT32_TYPE)) line += " team " + std::to_string(m.FindInt32(FIELD_TEAM));
  if (m.HasField(FIELD_NAME, B_STRING_TYPE)) line += std::string(" name ") + m.FindString(FIELD_NAME);
  return line;
}

std::vector<std::string> Lines(const std::vector<MessageRecorder::Entry>& entries, size_t from,
                               uint32 only = 0) {
  std::vector<std::string> lines;
  for (size_t i = from; i < entries.size(); i++)
    if (only == 0 || entries[i].message.what == only) lines.push_back(Line(entries[i].message));
  return lines;
}

class InstrumentTest : public ::testing::Test {
protected:
  InstrumentTest() : instrument(HeadlessInstrument::Options{false, false, 1, false}) {}

  void SetUp() override {
    ASSERT_TRUE(instrument.WaitReady());
    for (Listener* listener : {&views.first, &views.second})
      instrument.Post(TInstrument::SubscribeMessage(listener));
    ASSERT_TRUE(views.first.log.WaitForCount(MSG_INSTRUMENT_STATE, 1));
    ASSERT_TRUE(views.second.log.WaitForCount(MSG_INSTRUMENT_STATE, 1));
  }

  // Sends `command` as the first listener's and waits until the instrument has handled it.
  void Send(BMessage command) {
    TInstrument::Sign(&command, &views.first, ++fNumber);
    instrument.Post(command);
    instrument.Settle();
  }

  void TearDown() override { fViews->Quit(); }

  StandIns standIns;
  HeadlessInstrument instrument;
  Views* fViews = new Views();
  Views& views = *fViews;
  int64 fNumber = 0;
};

TEST_F(InstrumentTest, ACommandReachesItsLooperAndEveryListenerButItsSender) {
  // Nothing of a window or a display was made for it.
  EXPECT_EQ(be_app, nullptr);
  EXPECT_EQ(instrument.Window(), nullptr);

  struct Case {
    BMessage command;
    bool toClock;
  };
  const Case cases[] = {
      {StepCommand(kRowB, 7, 64), false},
      {RowModeCommand(kRowC, kModeClock), false},
      {ControlCommand(kRowB, 12), false},
      {ControlRoleCommand(kRowA, kRoleVelocity), false},
      {ReverbCommand(kReverbDungeon), false},
      {MidiConnectionCommand("recorder:in"), false},
      {ValueCommand(MSG_TEMPO, 100), true},
      {ValueCommand(MSG_DUTY, -1), true},
      {ValueCommand(MSG_SELECT, 1), true},
      {ValueCommand(MSG_SYNC, SYNC_LEAD), true},
      {LastStepCommand(3), true},
      {LinkCommand(MSG_END_TRIGGER, 4242), true},
  };
  for (const Case& c : cases) {
    const std::string line = Line(c.command);
    SCOPED_TRACE(line);
    MessageRecorder& looper = c.toClock ? instrument.clockLog : instrument.outputLog;
    const size_t before = looper.Size();
    const size_t second = views.second.log.Size();
    const int32 changed = views.second.log.Count(MSG_CHANGED);
    Send(c.command);
    ASSERT_TRUE(looper.WaitForSize(before + 1));
    EXPECT_EQ(Lines(looper.Entries(), before, c.command.what), std::vector<std::string>{line});
    ASSERT_TRUE(views.second.log.WaitForCount(MSG_CHANGED, changed + 1));
    // (The clock answers a play mode with a lamp put out, which every listener sees.)
    EXPECT_EQ(Lines(views.second.log.Entries(), second, MSG_CHANGED),
              std::vector<std::string>{line});
    EXPECT_EQ(views.first.log.Count(MSG_CHANGED), 0) << "the sender was told of its command";
  }
  const TPatternState& held = instrument.Instrument()->State().pattern;
  EXPECT_EQ(held.Step(kRowB, 7), 64);
  EXPECT_EQ(held.RowMode(kRowC), kModeClock);
  EXPECT_EQ(held.ControlRole(kRowA), kRoleVelocity);
  EXPECT_EQ(held.midiConnection, "recorder:in");
  EXPECT_EQ(held.tempo, 100);
  EXPECT_EQ(held.lastStep, 3);
  EXPECT_EQ(instrument.Instrument()->State().links[1], 4242);
}

// Bad input is dropped: no looper and no listener hears of it, and the state stays.
TEST_F(InstrumentTest, CommandsOutOfRangeAreDroppedWhole) {
  BMessage missing(MSG_VOLUME);
  missing.AddInt16(FIELD_ROW, kRowA);
  missing.AddInt32(FIELD_DATA, 60);  // no step
  BMessage wide(MSG_VOLUME);         // the row in a field of the wrong type
  wide.AddInt32(FIELD_ROW, kRowA);
  wide.AddInt16(FIELD_STEP, 0);
  wide.AddInt32(FIELD_DATA, 60);
  const BMessage bad[] = {
      StepCommand(0, 0, 60),          StepCommand(4, 0, 60),
      StepCommand(kRowA, 16, 60),     StepCommand(kRowA, -1, 60),
      StepCommand(kRowA, 0, 128),     StepCommand(kRowA, 0, -2),
      missing,                        wide,
      RowModeCommand(kRowA, kModeClock),  // row C's alone
      RowModeCommand(kRowB, 129),     RowModeCommand(kRowC, -4),
      ControlRoleCommand(kRowC, kRoleVelocity), ControlRoleCommand(kRowA, 4),
      ControlCommand(kRowA, 200),     ReverbCommand(7),
      ReverbCommand(0),               MidiConnectionCommand(""),
      ValueCommand(MSG_TEMPO, 128),   ValueCommand(MSG_SELECT, 3),
      ValueCommand(MSG_SYNC, 4),      LastStepCommand(16),
      LinkCommand(MSG_START_TRIGGER, -5),
  };
  const TInstrumentState start = instrument.Instrument()->State();
  const size_t clock = instrument.clockLog.Size(), output = instrument.outputLog.Size();
  const size_t second = views.second.log.Size();
  for (const BMessage& command : bad) Send(command);
  EXPECT_EQ(instrument.clockLog.Size(), clock);
  EXPECT_EQ(instrument.outputLog.Size(), output);
  EXPECT_EQ(views.second.log.Size(), second);
  EXPECT_TRUE(instrument.Instrument()->State() == start);
}

// A pattern opens as one command: every listener, its sender's views too, gets the whole
// state; the output takes the values between "ptbg" and "pten", the clock its own.
TEST_F(InstrumentTest, APatternOpensAsOneCommandAndEveryListenerGetsTheWholeState) {
  TPatternState pattern;
  for (int step = 0; step < kSteps; step++) pattern.Step(kRowA, step) = 60 + step;
  pattern.RowMode(kRowC) = kModePercussion;
  pattern.tempo = 90;
  pattern.lastStep = 7;
  pattern.reverb = kReverbCloset;
  const size_t output = instrument.outputLog.Size(), clock = instrument.clockLog.Size();
  BMessage open = TInstrument::PatternCommand(pattern);
  TInstrument::Sign(&open, &views.first, ++fNumber);
  instrument.Post(open);
  instrument.Settle();

  for (Listener* listener : {&views.first, &views.second}) {
    ASSERT_TRUE(listener->log.WaitForCount(MSG_INSTRUMENT_STATE, 2));
    TInstrumentState told;
    ASSERT_TRUE(told.ReadFrom(listener->log.Only(MSG_INSTRUMENT_STATE).back().message));
    EXPECT_TRUE(told.pattern == pattern);
  }
  for (Listener* listener : {&views.first, &views.second})
    EXPECT_EQ(listener->log.Count(MSG_CHANGED), 0) << "the values were told one by one";
  EXPECT_TRUE(instrument.Instrument()->State().pattern == pattern);

  ASSERT_TRUE(instrument.outputLog.WaitForCount(MSG_PATTERN_END, 1));
  const std::vector<std::string> toOutput = Lines(instrument.outputLog.Entries(), output);
  ASSERT_EQ(toOutput.size(), 1u + 48 + 2 + 3 + 2 + 1 + 1 + 1);
  EXPECT_EQ(toOutput.front(), "ptbg");
  EXPECT_EQ(toOutput[1], "volm CH 1 No. 0 data 60");
  EXPECT_EQ(toOutput[49], "ctra CH 1 data 64");
  EXPECT_EQ(toOutput[53], "inst CH 3 inst -10");
  EXPECT_EQ(toOutput[56], "rvrb Reverb 2");
  EXPECT_EQ(toOutput[57], "mout name none");
  EXPECT_EQ(toOutput.back(), "pten");
  ASSERT_TRUE(instrument.clockLog.WaitForCount(MSG_SYNC, 1));
  EXPECT_EQ(Lines(instrument.clockLog.Entries(), clock),
            (std::vector<std::string>{"temp data 90", "duty data 64", "slct data 2",
                                      "lamp No. 7", "sync data 0"}));
  // A pattern with a value out of range changes nothing; its sender, who may wait for the
  // state with it, is told the state all the same.
  pattern.tempo = 300;
  BMessage bad = TInstrument::PatternCommand(pattern);
  TInstrument::Sign(&bad, &views.first, ++fNumber);
  instrument.Post(bad);
  instrument.Settle();
  EXPECT_EQ(instrument.Instrument()->State().pattern.tempo, 90);
  ASSERT_TRUE(views.first.log.WaitForCount(MSG_INSTRUMENT_STATE, 3));
  EXPECT_EQ(views.first.log.Only(MSG_INSTRUMENT_STATE).back().message.FindInt64(FIELD_APPLIED),
            fNumber);
  EXPECT_EQ(views.second.log.Count(MSG_INSTRUMENT_STATE), 2);
}

}  // namespace
