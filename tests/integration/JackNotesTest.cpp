// The headless instrument with a real JACK server: notes chosen on the panel reach another
// program's MIDI input through the published endpoint.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "codes/MessageCodes.h"
#include "platform/midi/FluidSynthBackend.h"
#include "platform/midi/MidiBackend.h"
#include "harness/midi/RecordingSynth.h"
#include "tests/panel/HeadlessInstrument.h"
#include "tests/panel/PanelPoints.h"
#include "harness/JackRecorder.h"
#include "harness/JackServer.h"

namespace {

using namespace PanelPoints;

// Plays a row on "midiout" into a recorder on a private server, with `synth` as the
// built-in synthesizer.
void RowOnMidiOutPlaysIntoTheChosenInput(SynthBackend* synth) {
  JackServer jack(48000, 256);
  ASSERT_TRUE(jack.Start());
  JackRecorder recorder("recorder");
  ASSERT_TRUE(recorder.Open());
  SynthBackend::Install(synth);
  MidiBackend::Install(nullptr);
  {
    HeadlessInstrument instrument(HeadlessInstrument::Options{false, true});
    ASSERT_TRUE(instrument.WaitReady());
    ASSERT_TRUE(instrument.TurnKnob(StepKnob(2, 0) + BPoint(0, -9), instrument.outputLog,
                                    MSG_VOLUME, 63));
    std::vector<std::string> inputs = instrument.ChooseFromMenu(kMidiOutMenu, "recorder:in");
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), "recorder:in"), inputs.end());
    instrument.ChooseFromMenu(RowMenu(2), "midiout");
    ASSERT_TRUE(instrument.outputLog.WaitForCount(MSG_INSTRUMENT, 1));
    instrument.Click(kStartStop);
    // Pitch bends of the control knob may come too; the note-on and note-off follow in order.
    std::vector<std::vector<int>> notes;
    for (size_t seen = 1; notes.size() < 2 && recorder.WaitFor(seen, 10000000); seen++) {
      notes.clear();
      for (const JackRecorder::Event& e : recorder.Events())
        if ((e.bytes[0] & 0xe0) == 0x80) notes.push_back({e.bytes[0], e.bytes[1], e.bytes[2]});
    }
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes[0], (std::vector<int>{0x91, 63, 127}));
    EXPECT_EQ(notes[1], (std::vector<int>{0x81, 63, 127}));
  }
  MidiBackend::Install(nullptr);
  SynthBackend::Install(nullptr);
}

TEST(JackNotesTest, RowOnMidiOutPlaysIntoTheChosenInput) {
  RecordingSynth synth;
  RowOnMidiOutPlaysIntoTheChosenInput(&synth);
}

// A soundfont that is no soundfont silences the synthesizer, with one line that says so;
// the MIDI port plays on.
TEST(JackNotesTest, WithAJunkSoundFontTheMidiPortPlaysOn) {
  const std::string junk = ::testing::TempDir() + "orlo-junk-" + std::to_string(getpid()) + ".sf2";
  std::ofstream(junk) << "not a soundfont\n";
  FluidSynthBackend synth(FluidSynthBackend::Mode::kRealTime);
  synth.SetSoundFontCandidates({junk});
  testing::internal::CaptureStderr();
  RowOnMidiOutPlaysIntoTheChosenInput(&synth);
  EXPECT_TRUE(synth.WaitUntilLoaded(10'000'000));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(synth.HasSoundFont());
  EXPECT_NE(said.find("soundfont " + junk + " could not be read: not a SoundFont file"),
            std::string::npos)
      << said;
  remove(junk.c_str());
}

}  // namespace
