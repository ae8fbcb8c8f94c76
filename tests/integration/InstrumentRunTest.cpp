// The whole instrument in one process, headless, on simulated time: a musician's clicks and
// knob turns on the panel, and what reaches the (recording) synthesizer and endpoint.

#include <gtest/gtest.h>

#include "codes/MessageCodes.h"
#include "controls/TLamp.h"
#include "platform/kernel/VirtualTimeSource.h"
#include "tests/panel/HeadlessInstrument.h"
#include "tests/panel/PanelPoints.h"
#include "tests/panel/StandIns.h"

namespace {

using namespace PanelPoints;

// Tempo 32 gives 22 as the last tick of a step: a step lasts 23 ticks of 10 ms.
constexpr bigtime_t kStep = 230000;
constexpr bigtime_t kTick = 10000;

// Presses inside a knob of 20 pixels at these offsets from its centre give these values.
constexpr BPoint kTop(0, -9);    // 90 degrees: 63
constexpr BPoint kLeft(-9, 0);   // 180 degrees: 18
constexpr BPoint kRight(9, 0);   // 0 degrees: 108

class InstrumentRunTest : public ::testing::Test {
protected:
  InstrumentRunTest() : instrument(HeadlessInstrument::Options{true, true}) {}

  void SetUp() override {
    ASSERT_TRUE(instrument.WaitReady());
  }

  void TurnStepKnob(int row, int step, BPoint offset, int32 value) {
    ASSERT_TRUE(instrument.TurnKnob(StepKnob(row, step) + offset, instrument.outputLog,
                                    MSG_VOLUME, value))
        << "row " << row << " step " << step;
  }

  std::vector<MidiRecord> NoteOns(int32 note) const {
    std::vector<MidiRecord> result;
    for (const MidiRecord& r : standIns.Only(MidiRecord::kNoteOn))
      if (r.data1 == note) result.push_back(r);
    return result;
  }

  bool WaitForNoteOns(int32 note, size_t count) {
    for (int i = 0; i < 10000; i++) {
      if (NoteOns(note).size() >= count) return true;
      standIns.Log().WaitFor(standIns.Log().Size() + 1, 1000);
    }
    return false;
  }

  // The step lamps at a moment of simulated time, taken while the clock sleeps.
  std::vector<int32> LampsAt(bigtime_t when) {
    VirtualTimeSource* time = HeadlessInstrument::VirtualTime();
    time->Attach();
    snooze_until(when);
    instrument.Settle();
    std::vector<int32> states;
    for (int step = 0; step < 16; step++) states.push_back(instrument.Panel()->StepLamp(step)->State());
    time->Detach();
    return states;
  }

  StandIns standIns;
  HeadlessInstrument instrument;
};

TEST_F(InstrumentRunTest, StartStopRunsTheSequenceAndALampClickEndsLaterRuns) {
  TurnStepKnob(1, 0, kTop, 63);
  TurnStepKnob(1, 5, kLeft, 18);
  standIns.Log().Clear();

  instrument.Click(kStartStop);
  ASSERT_TRUE(WaitForNoteOns(63, 2));
  ASSERT_TRUE(WaitForNoteOns(18, 1));

  // Repeat mode: step 0 comes round every 16 steps, step 5 five steps after it, and each
  // note ends before the next one starts.
  std::vector<MidiRecord> firsts = NoteOns(63);
  std::vector<MidiRecord> fifths = NoteOns(18);
  EXPECT_EQ(firsts[1].when - firsts[0].when, 16 * kStep);
  EXPECT_EQ(fifths[0].when - firsts[0].when, 5 * kStep);
  EXPECT_EQ(firsts[0].channel, 1);
  EXPECT_EQ(firsts[0].data2, 127);
  std::vector<std::string> notes;
  for (const MidiRecord& r : standIns.Log().Records())
    if (r.kind == MidiRecord::kNoteOn || r.kind == MidiRecord::kNoteOff)
      notes.push_back(r.Describe());
  ASSERT_GE(notes.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(notes.begin(), notes.begin() + 4),
            (std::vector<std::string>{"NoteOn(1,63,127)", "NoteOff(1,63,127)",
                                      "NoteOn(1,18,127)", "NoteOff(1,18,127)"}));

  // The lamps follow the running step; the marked last step shows green when not playing.
  const bigtime_t run = 16 * kStep;
  bigtime_t start = firsts.back().when;
  while (start < system_time() + kStep) start += run;
  std::vector<int32> lamps = LampsAt(start + 2 * kStep + kTick / 2);
  std::vector<int32> expected(16, 0);
  expected[2] = 1;
  expected[15] = 2;
  EXPECT_EQ(lamps, expected);
  lamps = LampsAt(start + 15 * kStep + kTick / 2);
  expected[2] = 0;
  expected[15] = 1;
  EXPECT_EQ(lamps, expected);

  // Lamp 3 marks the last step: later runs play steps 0 to 3 only.
  instrument.Click(StepLamp(3));
  ASSERT_TRUE(instrument.clockLog.WaitForCount(MSG_LAMP, 1));
  size_t before = NoteOns(63).size();
  size_t fifthsBefore = NoteOns(18).size();
  ASSERT_TRUE(WaitForNoteOns(63, before + 3));
  firsts = NoteOns(63);
  EXPECT_EQ(firsts[before + 2].when - firsts[before + 1].when, 4 * kStep);
  EXPECT_LE(NoteOns(18).size(), fifthsBefore + 1);  // at most the run under way
  lamps = LampsAt(system_time() + run);
  EXPECT_TRUE(lamps[3] == 2 || lamps[3] == 1) << lamps[3];
  EXPECT_EQ(lamps[15], 0);

  // Start/Stop again: the run ends at its last step and the marked lamp alone stays lit.
  instrument.Click(kStartStop);
  ASSERT_TRUE(instrument.outputLog.WaitForCount(MSG_STOP, 1));
  lamps = LampsAt(system_time() + 2 * run);
  expected.assign(16, 0);
  expected[3] = 2;
  EXPECT_EQ(lamps, expected);
}

TEST_F(InstrumentRunTest, StepButtonInStepModeSoundsAndSilencesSteps) {
  TurnStepKnob(1, 0, kTop, 63);
  TurnStepKnob(1, 1, kRight, 108);
  ASSERT_TRUE(instrument.TurnKnob(kSelector + kLeft, instrument.clockLog, MSG_SELECT, 0));
  standIns.Log().Clear();

  HeadlessDisplay& display = instrument.Display();
  for (int32 note : {63, 108}) {
    display.MouseDown(instrument.Window(), kStepButton);
    ASSERT_TRUE(WaitForNoteOns(note, 1));
    display.MouseUp(instrument.Window(), kStepButton);
    ASSERT_TRUE(standIns.WaitForKind(MidiRecord::kNoteOff, note == 63 ? 1 : 2));
  }
  std::vector<std::string> notes;
  for (const MidiRecord& r : standIns.Log().Records())
    if (r.kind == MidiRecord::kNoteOn || r.kind == MidiRecord::kNoteOff)
      notes.push_back(r.Describe());
  EXPECT_EQ(notes, (std::vector<std::string>{"NoteOn(1,63,127)", "NoteOff(1,63,127)",
                                             "NoteOn(1,108,127)", "NoteOff(1,108,127)"}));
  // The lamp of the step last sounded stays lit.
  std::vector<int32> lamps = LampsAt(system_time() + kStep);
  EXPECT_EQ(lamps[1], 1);
  EXPECT_EQ(lamps[0], 0);
}

TEST_F(InstrumentRunTest, MenusChangeWhatSoundsAndTheTempo) {
  TurnStepKnob(1, 0, kTop, 63);
  TurnStepKnob(1, 1, kRight, 108);
  TurnStepKnob(1, 2, kTop, 63);
  TurnStepKnob(3, 0, kRight, 108);
  instrument.ChooseFromMenu(RowMenu(1), "Percussion");
  instrument.ChooseFromMenu(RowMenu(3), "Clock");
  instrument.ChooseFromMenu(kCtrlAMenu, "Velosity");
  instrument.ChooseFromMenu(kReverbMenu, "Cavern");
  ASSERT_TRUE(instrument.outputLog.WaitForCount(MSG_REVERB, 1));
  ASSERT_TRUE(standIns.WaitForKind(MidiRecord::kReverb, 1));
  EXPECT_EQ(standIns.Only(MidiRecord::kReverb).back().Describe(), "Reverb(5)");
  standIns.Log().Clear();

  instrument.Click(kStartStop);
  ASSERT_TRUE(WaitForNoteOns(63, 2));
  ASSERT_TRUE(WaitForNoteOns(108, 1));
  std::vector<MidiRecord> first = NoteOns(63);
  std::vector<MidiRecord> second = NoteOns(108);
  // Percussion plays on channel 10; the control knob (64) gives the velocity.
  EXPECT_EQ(first[0].Describe(), "NoteOn(10,63,64)");
  EXPECT_EQ(second[0].Describe(), "NoteOn(10,108,64)");
  // Row C's 108 at step 0 speeds the clock up for that step; step 1 (row C -1) runs at the
  // knob's tempo less one, which lasts as long as a step at 32.
  EXPECT_LT(second[0].when - first[0].when, kStep);
  EXPECT_EQ(first[1].when - second[0].when, kStep);
  // No note went to the program channel of row C, whose values are tempo offsets.
  for (const MidiRecord& r : standIns.Only(MidiRecord::kNoteOn)) EXPECT_NE(r.channel, 3);
}

TEST_F(InstrumentRunTest, MidiOutSendsARowToTheChosenInput) {
  standIns.Midi().AddConsumer("recorder:in");
  TurnStepKnob(2, 0, kTop, 63);
  instrument.ChooseFromMenu(kMidiOutMenu, "recorder:in");
  instrument.ChooseFromMenu(RowMenu(2), "midiout");
  ASSERT_TRUE(standIns.WaitForKind(MidiRecord::kConnect, 1));
  EXPECT_EQ(standIns.Only(MidiRecord::kConnect)[0].Describe(), "Connect(recorder:in,0)");
  standIns.Log().Clear();

  instrument.Click(kStartStop);
  ASSERT_TRUE(standIns.WaitForKind(MidiRecord::kSprayNoteOff, 1));
  std::vector<std::string> sprayed;
  for (const MidiRecord& r : standIns.Log().Records())
    if (r.kind == MidiRecord::kSprayNoteOn || r.kind == MidiRecord::kSprayNoteOff)
      sprayed.push_back(r.Describe());
  ASSERT_GE(sprayed.size(), 2u);
  EXPECT_EQ(sprayed[0], "SprayNoteOn(2,63,127)");
  EXPECT_EQ(sprayed[1], "SprayNoteOff(2,63,127)");
  EXPECT_TRUE(standIns.Only(MidiRecord::kNoteOn).empty());
}

}  // namespace
