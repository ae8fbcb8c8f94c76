// The JACK endpoint against a real JACK server (jackd -d dummy, private to the test).
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/metadata.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/app/Message.h"
#include "platform/kernel/AppIdentity.h"
#include "platform/kernel/MediaTimeSource.h"
#include "platform/midi/FluidSynthBackend.h"
#include "platform/midi/JackMidiBackend.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/MidiConsumer.h"
#include "platform/midi/MidiLocalProducer.h"
#include "platform/midi/MidiRoster.h"
#include "platform/storage/StorageDefs.h"
#include "harness/Eventually.h"
#include "harness/JackInspector.h"
#include "harness/JackOnsetRecorder.h"
#include "harness/JackRecorder.h"
#include "harness/JackServer.h"

namespace {

std::pair<int, int> IconSize(const std::string& value) {
  JackInspector::Image image = JackInspector::DecodeIcon(value);
  return {image.width, image.height};
}

class JackEndpointTest : public ::testing::Test {
protected:
  void SetUp() override {
    MidiBackend::Install(&backend);
    ASSERT_TRUE(server.Start()) << "jackd did not start";
    ASSERT_TRUE(recorder.Open());
  }
  void TearDown() override {
    recorder.Close();
    MidiBackend::Install(nullptr);
  }
  std::string Name(const char* suffix) {
    return "Q # " + std::to_string(getpid()) + suffix;
  }

  JackServer server{48000, 256};
  JackRecorder recorder{"recorder"};
  JackMidiBackend backend;
};

TEST_F(JackEndpointTest, RosterListsTheSystemsMidiInputsInAStableOrder) {
  ASSERT_NE(BMidiRoster::MidiRoster(), nullptr);
  JackRecorder second("second");
  ASSERT_TRUE(second.Open());
  auto walk = [] {
    std::vector<std::string> names;
    int32 id = 0;
    while (BMidiConsumer* consumer = BMidiRoster::MidiRoster()->NextConsumer(&id)) {
      names.push_back(consumer->Name());
      consumer->Release();
    }
    return names;
  };
  std::vector<std::string> names = walk();
  EXPECT_EQ(names, walk());
  EXPECT_EQ(std::count(names.begin(), names.end(), "recorder:in"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "second:in"), 1);
  // Outputs are not consumers.
  auto* producer = new BMidiLocalProducer(Name(" output").c_str());
  producer->Register();
  for (const std::string& name : walk()) EXPECT_EQ(name.find(Name("")), std::string::npos) << name;
  producer->Release();
}

TEST_F(JackEndpointTest, PublishedEndpointCarriesPrettyNameAndIconsUntilWithdrawn) {
  const std::string name = Name(" output");
  auto* producer = new BMidiLocalProducer(name.c_str());
  ASSERT_EQ(producer->Register(), 0);
  BMessage properties;
  ASSERT_EQ(producer->GetProperties(&properties), B_OK);
  std::vector<uint8> large(32 * 32, 225), mini(16 * 16, 180);
  properties.AddData("be:large_icon", B_LARGE_ICON_TYPE, large.data(), ssize_t(large.size()));
  properties.AddData("be:mini_icon", B_MINI_ICON_TYPE, mini.data(), ssize_t(mini.size()));
  producer->SetProperties(&properties);

  JackInspector inspector;
  ASSERT_TRUE(inspector.Open());
  const std::string full = Name("") + ":" + name;
  ASSERT_TRUE(inspector.PortExists(full)) << full;
  const uint64 subject = inspector.Uuid(full);
  EXPECT_EQ(inspector.Property(full, JACK_METADATA_PRETTY_NAME), name);
  EXPECT_EQ(IconSize(inspector.Property(full, JACK_METADATA_ICON_LARGE)), std::make_pair(64, 64));
  EXPECT_EQ(IconSize(inspector.Property(full, JACK_METADATA_ICON_SMALL)), std::make_pair(16, 16));

  producer->Unregister();
  EXPECT_FALSE(inspector.PortExists(full));
  EXPECT_EQ(JackInspector::PropertyOf(subject, JACK_METADATA_PRETTY_NAME), "");
  EXPECT_EQ(JackInspector::PropertyOf(subject, JACK_METADATA_ICON_LARGE), "");
  producer->Release();
}

TEST_F(JackEndpointTest, EventsArriveInOrderWithTheSpacingOfTheirMoments) {
  auto* producer = new BMidiLocalProducer(Name(" output").c_str());
  ASSERT_EQ(producer->Register(), 0);
  int32 id = 0;
  BMidiConsumer* consumer = nullptr;
  while (BMidiConsumer* c = BMidiRoster::MidiRoster()->NextConsumer(&id)) {
    if (recorder.PortName() == c->Name()) {
      consumer = c;
      break;
    }
    c->Release();
  }
  ASSERT_NE(consumer, nullptr);
  ASSERT_EQ(producer->Connect(consumer), 0);
  usleep(50000);  // let the connection settle into the graph

  // Moments 0.5 ms apart, just in the past: each goes out 24 frames after the one before.
  const bigtime_t base = media_time() - 2000;
  const uint8 notes[] = {60, 61, 62, 63};
  for (int i = 0; i < 4; i++) {
    set_logical_time(base + i * 500);
    producer->SprayNoteOn(1, notes[i], 100);
  }
  set_logical_time(base + 2000);
  producer->SprayPitchBend(2, 0, 64);
  producer->SprayNoteOff(3, 60, 127);
  clear_logical_time();

  ASSERT_TRUE(recorder.WaitFor(6, 5'000'000));
  std::vector<JackRecorder::Event> events = recorder.Events();
  ASSERT_EQ(events.size(), 6u);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(events[i].size, 3);
    EXPECT_EQ(events[i].bytes[0], 0x90);
    EXPECT_EQ(events[i].bytes[1], notes[i]);
    EXPECT_EQ(events[i].bytes[2], 100);
  }
  EXPECT_EQ(std::vector<uint8>(events[4].bytes, events[4].bytes + 3),
            (std::vector<uint8>{0xe1, 0x00, 0x40}));
  EXPECT_EQ(std::vector<uint8>(events[5].bytes, events[5].bytes + 3),
            (std::vector<uint8>{0x82, 60, 127}));
  // Frame arithmetic of the placement: 0.5 ms is 24 frames at 48 kHz, exactly, since the
  // moments are counted in the server's frames.
  for (int i = 1; i < 4; i++) EXPECT_EQ(int64(events[i].frame - events[i - 1].frame), 24);
  EXPECT_EQ(events[5].frame, events[4].frame);
  EXPECT_EQ(backend.TotalLate(), 0u);

  EXPECT_EQ(producer->Disconnect(consumer), 0);
  consumer->Release();
  producer->Release();
}

TEST_F(JackEndpointTest, ConnectingToAVanishedPortFailsWithNoSuchDevice) {
  auto* producer = new BMidiLocalProducer(Name(" output").c_str());
  ASSERT_EQ(producer->Register(), 0);
  auto* ghost = new BMidiConsumer("nobody:in", 4242);
  EXPECT_EQ(producer->Connect(ghost), ENODEV);
  ghost->Release();
  producer->Release();
}

TEST(JackWithoutServer, RosterIsAbsentAndTheProducerIsInert) {
  JackServer::PointAtNoServer();
  JackMidiBackend backend;
  MidiBackend::Install(&backend);
  EXPECT_EQ(BMidiRoster::MidiRoster(), nullptr);
  auto* producer = new BMidiLocalProducer("Q # 1 output");
  EXPECT_NE(producer->Register(), 0);
  producer->SprayNoteOn(1, 60, 127);  // goes nowhere, harmlessly
  producer->Release();
  MidiBackend::Install(nullptr);
}

}  // namespace

namespace {

// The built-in synthesizer in real time: with a JACK server it plays through JACK at the
// server's rate.
TEST(FluidSynthOnJack, PlaysThroughTheServerAtItsRate) {
  JackServer server(44100, 256);
  ASSERT_TRUE(server.Start());
  FluidSynthBackend synth(FluidSynthBackend::Mode::kRealTime);
  synth.Start();
  ASSERT_TRUE(synth.WaitUntilLoaded(30'000'000));
  ASSERT_TRUE(synth.HasSoundFont());
  EXPECT_EQ(synth.DriverName(), "jack");
  EXPECT_EQ(synth.SampleRate(), 44100.0);
  MidiEvent on;
  on.kind = MidiEvent::kNoteOn;
  on.channel = 1;
  on.data1 = 60;
  on.data2 = 100;
  on.when = media_time();
  synth.Send(on);
  // The renderer runs: its constant latency is fixed by its first period.
  Eventually([&] { return synth.Latency() != 0; }, 2000);
  EXPECT_GT(synth.Latency(), 0);
  EXPECT_EQ(synth.Lost(), 0u);
}

// Middle C on channel 1 at `when`, and its end `length` later (none when 0).
void SendNote(FluidSynthBackend& synth, bigtime_t when, bigtime_t length) {
  MidiEvent note;
  note.kind = MidiEvent::kNoteOn;
  note.channel = 1;
  note.data1 = 60;
  note.data2 = 110;
  note.when = when;
  synth.Send(note);
  if (length <= 0) return;
  note.kind = MidiEvent::kNoteOff;
  note.when += length;
  synth.Send(note);
}

// The synthesizer started on the running server, heard by `ear`, and resting. Its JACK
// client is named after the application: here, the instrument.
void StartHeard(FluidSynthBackend& synth, JackOnsetRecorder& ear) {
  AppIdentity::Tell(AppIdentity{"", "orlo", "orlo"});
  ASSERT_TRUE(ear.Open("ear"));
  synth.Start();
  ASSERT_TRUE(synth.WaitUntilLoaded(30'000'000));
  ASSERT_EQ(synth.DriverName(), "jack");
  ASSERT_TRUE(ear.ListenTo("orlo synth"));
  ASSERT_TRUE(Eventually([&] { return synth.Resting(); }));
}

// With nothing to sound the renderer rests (the callback writes silence); the next note
// wakes it and is heard, and once that note has faded it rests again.
TEST(FluidSynthOnJack, RestsWhileSilentAndWakesForTheNextNote) {
  JackServer server(48000, 256);
  ASSERT_TRUE(server.Start());
  JackOnsetRecorder ear;
  FluidSynthBackend synth(FluidSynthBackend::Mode::kRealTime);
  ASSERT_NO_FATAL_FAILURE(StartHeard(synth, ear));
  const uint64 quiet = ear.SoundingFrames();

  SendNote(synth, system_time(), 300'000);
  EXPECT_TRUE(Eventually([&] { return ear.SoundingFrames() > quiet; }));
  EXPECT_FALSE(synth.Resting());
  EXPECT_TRUE(Eventually([&] { return synth.Resting(); }));
  EXPECT_EQ(synth.Lost(), 0u);
}

// Started where there is no audio output at all, the synthesizer plays silently; a JACK
// server that appears later (the watch tells the synthesizer) gets its output and its sound.
TEST(FluidSynthOnJack, StartedWithNoOutputSoundsOnceAServerAppears) {
  AppIdentity::Tell(AppIdentity{"", "orlo", "orlo"});
  JackServer server(48000, 256);
  server.MakeDefault();
  FluidSynthBackend synth(FluidSynthBackend::Mode::kRealTime);
  testing::internal::CaptureStderr();
  synth.Start();
  const bool loaded = synth.WaitUntilLoaded(30'000'000);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded);
  if (!synth.DriverName().empty()) GTEST_SKIP() << "this machine has a sound device";

  ASSERT_TRUE(server.Start());
  synth.AudioServerChanged(false);
  ASSERT_TRUE(Eventually([&] { return synth.DriverName() == "jack"; }));
  JackOnsetRecorder ear;
  ASSERT_TRUE(ear.Open("ear"));
  ASSERT_TRUE(ear.ListenTo("orlo synth"));
  const uint64 quiet = ear.SoundingFrames();
  SendNote(synth, system_time(), 300'000);
  EXPECT_TRUE(Eventually([&] { return ear.SoundingFrames() > quiet; }));
  EXPECT_EQ(synth.Lost(), 0u);
}

// When media time moves to another frame counter (a JACK server went and another came), a
// note told in the old one is not read against the new: it would land anywhere, and held
// back it would hold back every event behind it. It is dropped, counted late, and the
// next note sounds at once.
TEST(FluidSynthOnJack, ANoteOfAReplacedFrameCounterIsDroppedAndHoldsNothingBack) {
  JackServer server(48000, 256);
  ASSERT_TRUE(server.Start());
  JackOnsetRecorder ear;
  FluidSynthBackend synth(FluidSynthBackend::Mode::kRealTime);
  ASSERT_NO_FATAL_FAILURE(StartHeard(synth, ear));

  // Two frame counters standing in for two servers' streams: the second half a second
  // behind the first, so that a moment of the first reads as half a second later on it.
  MediaTimeSource* media = MediaTimeSource::Current();
  int first = 0, second = 0;
  ASSERT_TRUE(media->PeriodStarts(&first, int64(48000) * 600, double(system_time()), 48000));
  usleep(50'000);  // the renderer maps the first counter
  const uint64 quiet = ear.SoundingFrames();
  const uint64 lateBefore = synth.Late();
  SendNote(synth, media_time() + 200'000, 0);
  media->StreamEnded(&first);
  ASSERT_TRUE(media->PeriodStarts(&second, int64(48000) * 600 - 24000, double(system_time()), 48000));

  EXPECT_TRUE(Eventually([&] { return synth.Late() > lateBefore; }));
  usleep(1'000'000);  // past the moment it would sound if read against the second counter
  EXPECT_EQ(ear.SoundingFrames(), quiet);

  SendNote(synth, media_time(), 0);
  EXPECT_TRUE(Eventually([&] { return ear.SoundingFrames() > quiet; }));
  media->StreamEnded(&second);
}

TEST(FluidSynthWithoutAudio, SaysSoOnceAndPlaysOnSilently) {
  JackServer::PointAtNoServer();
  FluidSynthBackend synth(FluidSynthBackend::Mode::kRealTime);
  testing::internal::CaptureStderr();
  synth.Start();
  ASSERT_TRUE(synth.WaitUntilLoaded(30'000'000));
  std::string said = testing::internal::GetCapturedStderr();
  if (!synth.DriverName().empty()) GTEST_SKIP() << "this machine has a sound device";
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("silently"), std::string::npos) << said;
  MidiEvent on;
  on.channel = 1;
  on.data1 = 60;
  synth.Send(on);  // goes nowhere, harmlessly
}

}  // namespace
