// A pattern file played by the instrument alone (no window, no display, no application: the
// file read and opened as one command, the run started as a command) and by the windowed
// program (the real main window and panel on a headless display: the file opened with
// Ctrl+O, the run started with the Start/Stop button): the same notes, program changes and
// bends, in the same order and at the same moments after the run's first, on the
// recording synthesizer and the recording MIDI port. One table of patterns, both ways, on
// simulated time.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/TPattern.h"
#include "app/TPatternFile.h"
#include "codes/ControlRole.h"
#include "codes/Grid.h"
#include "codes/MessageCodes.h"
#include "codes/PlayMode.h"
#include "codes/Reverb.h"
#include "codes/RowMode.h"
#include "platform/app/Application.h"
#include "platform/interface/DisplayBackend.h"
#include "tests/panel/HeadlessInstrument.h"
#include "tests/panel/PanelPoints.h"
#include "tests/panel/StandIns.h"

namespace {

struct Case {
  const char* name;
  std::function<void(TPattern&)> set;
};

// Every pattern plays one run (Single) that ends by itself.
const Case kPatterns[] = {
    {"a melody on the synthesizer, a bass on the MIDI port, percussion on row C",
     [](TPattern& p) {
       for (int step = 0; step < kSteps; step++) {
         p.Step(kRowA, step) = step % 3 == 2 ? -1 : 60 + step;
         p.Step(kRowB, step) = 36 + step % 5;
         p.Step(kRowC, step) = step % 2 == 0 ? 42 : 38;
       }
       p.RowMode(kRowA) = 0;
       p.RowMode(kRowB) = kModeMidiOut;
       p.RowMode(kRowC) = kModePercussion;
       p.ControlRole(kRowA) = kRoleVelocity;
       p.ControlValue(kRowA) = 90;
       p.ControlValue(kRowB) = 20;
       p.tempo = 100;
       p.duty = 100;
       p.lastStep = 7;
       p.reverb = kReverbGarage;
       p.midiConnection = "recorder:in";
     }},
    {"row C gives the velocities of rows A and B",
     [](TPattern& p) {
       for (int step = 0; step < kSteps; step++) {
         p.Step(kRowA, step) = 50 + step;
         p.Step(kRowB, step) = step % 4 == 0 ? -1 : 70 - step;
         p.Step(kRowC, step) = 30 + 5 * step;
       }
       p.RowMode(kRowC) = kModeVelocityAB;
       p.ControlRole(kRowB) = kRoleVelocity;
       p.ControlValue(kRowB) = 100;
       p.tempo = 60;
     }},
    {"row C sets the tempo of each step, the gate never closes",
     [](TPattern& p) {
       const int32 offsets[] = {0, 20, -1, 40, 5, 90};
       for (int step = 0; step < 6; step++) {
         p.Step(kRowA, step) = 72 - step;
         p.Step(kRowC, step) = offsets[step];
       }
       p.RowMode(kRowA) = 19;
       p.RowMode(kRowB) = kModeOff;
       p.RowMode(kRowC) = kModeClock;
       p.duty = 127;
       p.lastStep = 5;
     }},
    {"one short step with a short gate, bends on both rows",
     [](TPattern& p) {
       p.Step(kRowA, 0) = 64;
       p.Step(kRowB, 0) = 65;
       p.ControlValue(kRowA) = 0;
       p.ControlValue(kRowB) = 127;
       p.tempo = 127;
       p.duty = 10;
       p.lastStep = 0;
     }},
};

TPattern Made(const Case& c) {
  TPattern pattern;
  c.set(pattern);
  pattern.playMode = kPlaySingle;
  return pattern;
}

// What a run played, from the moment the run was asked for until the output heard that it
// ended: each record as text, with its moment after the run's first record.
std::vector<std::string> PlayRun(HeadlessInstrument& instrument, StandIns& standIns,
                             const std::string& path) {
  std::vector<std::string> played;
  EXPECT_TRUE(instrument.WaitReady());
  const int32 opened = instrument.outputLog.Count(MSG_PATTERN_END);
  if (instrument.Window() != nullptr) {
    instrument.Display().ScriptFileChoice(path.c_str());
    instrument.Display().CommandKey(instrument.Window(), 'o');
  } else {
    std::string error;
    EXPECT_TRUE(instrument.Open(path, &error)) << error;
  }
  EXPECT_TRUE(instrument.outputLog.WaitForCount(MSG_PATTERN_END, opened + 1));
  instrument.Settle();
  standIns.Log().Clear();

  const int32 shown = instrument.instrumentLog.Count(MSG_RUN_STATE);
  if (instrument.Window() != nullptr)
    instrument.Click(PanelPoints::kStartStop);
  else
    instrument.StartStop();
  // The output tells the instrument that the run began, and that it ended.
  const bool ended = instrument.instrumentLog.WaitUntil([&](const auto& entries) {
    int32 seen = 0;
    for (const MessageRecorder::Entry& entry : entries) {
      if (entry.message.what != MSG_RUN_STATE) continue;
      if (++seen == shown + 2) return entry.message.FindInt32(FIELD_DATA) == 0;
    }
    return false;
  });
  EXPECT_TRUE(ended);
  const std::vector<MidiRecord> records = standIns.Log().Records();
  for (const MidiRecord& record : records)
    played.push_back(record.Describe() + " +" + std::to_string(record.when - records[0].when));
  return played;
}

class BothWaysTest : public ::testing::Test {
protected:
  BothWaysTest() {
    char dir[] = "/tmp/orlo-both-ways-XXXXXX";
    if (mkdtemp(dir) != nullptr) fDir = dir;
  }
  ~BothWaysTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(fDir, ignored);
  }
  std::string fDir;
};

TEST_F(BothWaysTest, APatternFilePlaysTheSameNotesWithAndWithoutTheWindow) {
  std::vector<std::string> paths;
  for (size_t i = 0; i < std::size(kPatterns); i++) {
    paths.push_back(fDir + "/pattern" + std::to_string(i) + ".orlo");
    std::string error;
    ASSERT_TRUE(TPatternFile::Write(paths.back(), Made(kPatterns[i]), &error)) << error;
  }

  // The instrument alone, first: this process has no application and no display yet.
  std::vector<std::vector<std::string>> alone;
  for (size_t i = 0; i < std::size(kPatterns); i++) {
    SCOPED_TRACE(kPatterns[i].name);
    StandIns standIns;
    standIns.Midi().AddConsumer("recorder:in");
    HeadlessInstrument instrument(HeadlessInstrument::Options{true, true, 1, false});
    alone.push_back(PlayRun(instrument, standIns, paths[i]));
    EXPECT_EQ(be_app, nullptr);
    EXPECT_EQ(DisplayBackend::Install(nullptr), nullptr) << "a display was installed";
    EXPECT_TRUE(instrument.Instrument()->State().pattern == Made(kPatterns[i]));
  }

  // The windowed program.
  for (size_t i = 0; i < std::size(kPatterns); i++) {
    SCOPED_TRACE(kPatterns[i].name);
    StandIns standIns;
    standIns.Midi().AddConsumer("recorder:in");
    HeadlessInstrument instrument(HeadlessInstrument::Options{true, true, 1, true});
    const std::vector<std::string> windowed = PlayRun(instrument, standIns, paths[i]);
    EXPECT_TRUE(instrument.Display().Alerts().empty());
    EXPECT_TRUE(instrument.Instrument()->State().pattern == Made(kPatterns[i]));
    int notes = 0;
    for (const std::string& line : windowed) notes += line.find("NoteOn(") != std::string::npos;
    EXPECT_GT(notes, 0) << "the run played nothing";
    EXPECT_EQ(windowed, alone[i]);
  }
}

}  // namespace
