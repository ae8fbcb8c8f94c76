// The endpoint classes over the recording MIDI service: roster walk, references,
// connections and the moment every event is stamped with.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/midi/MidiBackend.h"
#include "platform/midi/MidiConsumer.h"
#include "platform/midi/MidiLocalProducer.h"
#include "platform/midi/MidiRoster.h"
#include "platform/midi/MidiSynth.h"
#include "platform/midi/Synth.h"
#include "platform/midi/SynthBackend.h"
#include "harness/midi/RecordingMidiBackend.h"
#include "harness/midi/RecordingSynth.h"

namespace {

// These tests drive the endpoint and synthesizer classes against recording backends, so that
// nothing has to sound to be checked. Both backends write to one log, which puts events sent
// through a producer and through the synthesizer into a single order. SetUp installs them before a
// test makes any endpoint; TearDown uninstalls them and clears the logical time, since both
// outlast the fixture and would reach the next test.
class MidiEndpointTest : public ::testing::Test {
protected:
  void SetUp() override {
    MidiBackend::Install(&backend);
    SynthBackend::Install(&synth);
  }
  void TearDown() override {
    MidiBackend::Install(nullptr);
    SynthBackend::Install(nullptr);
    clear_logical_time();
  }
  // Declared ahead of the two backends that hold its address: members are destroyed in reverse
  // order, so the log outlives them.
  MidiRecordLog log;
  RecordingMidiBackend backend{&log};
  RecordingSynth synth{&log};
};

TEST_F(MidiEndpointTest, RosterWalksConsumersInOrderAndIsAbsentWithoutService) {
  int32 a = backend.AddConsumer("synth:in");
  backend.AddConsumer("recorder:in");
  backend.AddConsumer("synth:in");
  backend.RemoveConsumer(a);

  BMidiRoster* roster = BMidiRoster::MidiRoster();
  ASSERT_NE(roster, nullptr);
  std::vector<std::string> names;
  int32 id = 0, last = 0;
  // The walk keeps its place in `id`, which starts at 0 and must rise with each step. Every
  // consumer handed out carries a reference that the loop gives back.
  while (BMidiConsumer* consumer = roster->NextConsumer(&id)) {
    EXPECT_GT(id, last);
    last = id;
    names.push_back(consumer->Name());
    EXPECT_TRUE(consumer->IsConsumer());
    consumer->Release();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"recorder:in", "synth:in"}));

  backend.SetAvailable(false);
  EXPECT_EQ(BMidiRoster::MidiRoster(), nullptr);
}

TEST_F(MidiEndpointTest, ConnectFailuresGiveMeaningfulErrors) {
  auto* producer = new BMidiLocalProducer("Q # 5 output");
  ASSERT_EQ(producer->Register(), 0);
  EXPECT_EQ(producer->Connect(nullptr), EINVAL);
  EXPECT_STREQ(strerror(producer->Connect(nullptr)), "Invalid argument");

  int32 id = backend.AddConsumer("gone:in");
  // The object keeps its name and id after the backend has forgotten them, so the refusal has to
  // come from connecting, not from constructing it.
  auto* gone = new BMidiConsumer("gone:in", id);
  backend.RemoveConsumer(id);
  EXPECT_EQ(producer->Connect(gone), ENODEV);
  EXPECT_FALSE(producer->IsConnected(gone));
  gone->Release();

  id = backend.AddConsumer("there:in");
  auto* there = new BMidiConsumer("there:in", id);
  EXPECT_EQ(producer->Connect(there), 0);
  EXPECT_TRUE(producer->IsConnected(there));
  EXPECT_EQ(backend.Connections(), (std::vector<std::string>{"there:in"}));
  EXPECT_EQ(producer->Disconnect(there), 0);
  EXPECT_TRUE(backend.Connections().empty());
  there->Release();
  producer->Release();
  EXPECT_TRUE(backend.Registered().empty());  // the last reference withdrew it
}

TEST_F(MidiEndpointTest, EveryEventCarriesTheSendersLogicalTime) {
  auto* producer = new BMidiLocalProducer("Q # 6 output");
  producer->Register();
  BMidiSynth midiSynth;
  midiSynth.EnableInput(true, true);
  // Drops whatever the set-up calls logged, so the count of four below covers only the events sent
  // from here on.
  log.Clear();

  set_logical_time(5'000'000);
  producer->SprayNoteOn(1, 60, 100, 0);
  midiSynth.NoteOn(2, 62, 90, 12345);  // the millisecond stamp is not the moment
  set_logical_time(5'010'000);
  producer->SprayPitchBend(1, 0, 64, 0);
  // This call takes no time argument at all, yet its record must carry the 5'010'000 set above.
  be_synth->SetReverb(B_REVERB_DUNGEON);
  midiSynth.NoteOn(17, 1, 1);  // no such channel: dropped

  std::vector<MidiRecord> records = log.Records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(log.Describe(), (std::vector<std::string>{"SprayNoteOn(1,60,100)", "NoteOn(2,62,90)",
                                                      "SprayPitchBend(1,0,64)", "Reverb(6)"}));
  EXPECT_EQ(records[0].when, 5'000'000);
  EXPECT_EQ(records[1].when, 5'000'000);
  EXPECT_EQ(records[2].when, 5'010'000);
  EXPECT_EQ(records[3].when, 5'010'000);
  producer->Release();
}

}  // namespace
