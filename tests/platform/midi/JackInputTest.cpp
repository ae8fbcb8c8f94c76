// The input endpoint on a real JACK server (jackd -d dummy, private to the test), fed by a
// client of the test's own that writes events at chosen frames.
#include <gtest/gtest.h>
#include <jack/metadata.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "harness/Eventually.h"
#include "harness/JackInspector.h"
#include "harness/JackSender.h"
#include "harness/JackServer.h"
#include "platform/app/Messenger.h"
#include "platform/kernel/MediaTimeSource.h"
#include "platform/midi/JackMidiBackend.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/MidiConsumer.h"
#include "platform/midi/MidiInputQueue.h"
#include "platform/midi/MidiLocalConsumer.h"
#include "platform/midi/MidiLocalProducer.h"
#include "platform/midi/MidiProducer.h"
#include "platform/midi/MidiRoster.h"
#include "platform/storage/StorageDefs.h"
#include "tests/platform/midi/ErrorCapture.h"
#include "tests/platform/midi/MidiDrainingTarget.h"
#include "tests/platform/midi/MidiEventTarget.h"

namespace {

using Bytes = std::vector<uint8>;

std::string Title() { return "Q # " + std::to_string(getpid()); }
std::string InputPort() { return Title() + ":" + Title() + " input"; }

std::vector<MidiMessage> Events(const MessageRecorder& log) {
  std::vector<MidiMessage> events;
  for (const MessageRecorder::Entry& entry : log.Only(B_MIDI_EVENT)) {
    MidiMessage m;
    EXPECT_EQ(MidiMessage::From(entry.message, &m), B_OK);
    events.push_back(m);
  }
  return events;
}

class JackInputTest : public ::testing::Test {
protected:
  void SetUp() override {
    MidiBackend::Install(&backend);
    ASSERT_TRUE(server.Start()) << "jackd did not start";
    ASSERT_TRUE(sender.Open());
    input = new BMidiLocalConsumer((Title() + " input").c_str());
    ASSERT_EQ(input->Register(), 0);
    target = new MidiEventTarget(&log);
    input->SetTarget(BMessenger(target));
  }
  void TearDown() override {
    if (input != nullptr) input->Release();
    if (target != nullptr) target->Quit();
    sender.Close();
    MidiBackend::Install(nullptr);
  }

  // The roster's output of that name.
  static BMidiProducer* Source(const std::string& name) {
    int32 id = 0;
    while (BMidiProducer* producer = BMidiRoster::MidiRoster()->NextProducer(&id)) {
      if (name == producer->Name()) return producer;
      producer->Release();
    }
    return nullptr;
  }
  // Connects the sender's output to the input, from the roster.
  ::testing::AssertionResult ConnectSender() {
    BMidiProducer* source = Source(sender.PortName());
    if (source == nullptr) return ::testing::AssertionFailure() << "not in the roster";
    const status_t status = input->Connect(source);
    source->Release();
    if (status != 0) return ::testing::AssertionFailure() << strerror(status);
    return Connected();
  }
  ::testing::AssertionResult Connected(const std::string& from = "") {
    JackInspector inspector;
    if (!inspector.Open("connection inspector")) return ::testing::AssertionFailure();
    const std::string source = from.empty() ? sender.PortName() : from;
    if (Eventually([&] { return inspector.Connected(source, InputPort()); }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << source << " is not connected to " << InputPort();
  }
  // An event a little ahead, which arrives and is the `count`th message.
  ::testing::AssertionResult Arrives(JackSender& from, const Bytes& bytes, size_t count) {
    const uint32 frame = from.FrameNow() + from.SampleRate() / 10;
    from.Send(frame, bytes.data(), bytes.size());
    if (!log.WaitForCount(B_MIDI_EVENT, int32(count)))
      return ::testing::AssertionFailure() << "nothing came";
    const MidiMessage last = Events(log).back();
    if (last.Status() != bytes[0]) return ::testing::AssertionFailure() << "another message came";
    if (from.Late() == 0 && uint32(last.frame) != frame)
      return ::testing::AssertionFailure() << "at frame " << last.frame << ", not " << frame;
    return ::testing::AssertionSuccess();
  }

  JackServer server{48000, 256};
  JackMidiBackend backend;
  JackSender sender{"sender"};
  MessageRecorder log;
  BMidiLocalConsumer* input = nullptr;
  MidiEventTarget* target = nullptr;
};

// The input is a port of the copy's own client, beside its output, with the output's
// metadata; the roster lists other programs' outputs and inputs, never the copy's own.
TEST_F(JackInputTest, TheInputSitsBesideTheOutputWithItsPrettyNameAndIcons) {
  auto* output = new BMidiLocalProducer((Title() + " output").c_str());
  ASSERT_EQ(output->Register(), 0);
  BMessage properties;
  std::vector<uint8> large(32 * 32, 225), mini(16 * 16, 180);
  properties.AddData("be:large_icon", B_LARGE_ICON_TYPE, large.data(), ssize_t(large.size()));
  properties.AddData("be:mini_icon", B_MINI_ICON_TYPE, mini.data(), ssize_t(mini.size()));
  input->SetProperties(&properties);

  JackInspector inspector;
  ASSERT_TRUE(inspector.Open());
  const std::string outputPort = Title() + ":" + Title() + " output";
  ASSERT_TRUE(inspector.PortExists(InputPort()));
  ASSERT_TRUE(inspector.PortExists(outputPort));
  EXPECT_EQ(inspector.Property(InputPort(), JACK_METADATA_PRETTY_NAME), Title() + " input");
  EXPECT_EQ(JackInspector::DecodeIcon(inspector.Property(InputPort(), JACK_METADATA_ICON_LARGE))
                .width,
            64);
  EXPECT_EQ(JackInspector::DecodeIcon(inspector.Property(InputPort(), JACK_METADATA_ICON_SMALL))
                .width,
            16);

  std::vector<std::string> sources, destinations;
  int32 id = 0;
  while (BMidiProducer* producer = BMidiRoster::MidiRoster()->NextProducer(&id)) {
    sources.push_back(producer->Name());
    producer->Release();
  }
  id = 0;
  while (BMidiConsumer* consumer = BMidiRoster::MidiRoster()->NextConsumer(&id)) {
    destinations.push_back(consumer->Name());
    consumer->Release();
  }
  EXPECT_EQ(sources, std::vector<std::string>{sender.PortName()});
  for (const std::string& name : destinations) EXPECT_EQ(name.find(Title()), std::string::npos);

  // Withdrawn, the input takes its metadata with it; the output stays.
  const uint64 subject = inspector.Uuid(InputPort());
  ASSERT_EQ(input->Unregister(), B_OK);
  EXPECT_FALSE(inspector.PortExists(InputPort()));
  EXPECT_EQ(JackInspector::PropertyOf(subject, JACK_METADATA_PRETTY_NAME), "");
  EXPECT_TRUE(inspector.PortExists(outputPort));
  ASSERT_EQ(input->Register(), 0);
  EXPECT_TRUE(inspector.PortExists(InputPort()));
  output->Release();
}

// Events at chosen frames, across periods, several messages to an event, a truncated
// event among them: each message arrives in order with the exact frame of its event, and
// its moment is that frame's media time.
TEST_F(JackInputTest, EveryMessageArrivesInOrderWithTheExactFrameOfItsEvent) {
  ASSERT_TRUE(ConnectSender());
  struct Sent {
    uint32 offset;
    Bytes bytes;
  };
  const std::vector<Sent> schedule = {
      {0, {0x90, 60, 100}},
      {37, {0xb0, 7, 127, 0xf8}},
      {38, {0x90, 62}},  // truncated
      {300, {0x80, 60, 64}},
      {301, {0xf0, 0x7e, 0x01, 0x02, 0xf7}},
      {600, {0xf8}},
      {601, {0xfa, 0x91, 64, 0}},
      {1000, {0xf2, 0x10, 0x02}},
      {1255, {0x92, 65, 1}},
  };
  // Kinds and the offsets of the frames they arrive at.
  const std::vector<std::pair<MidiMessage::Kind, uint32>> expected = {
      {MidiMessage::kNoteOn, 0},      {MidiMessage::kControlChange, 37},
      {MidiMessage::kClock, 37},      {MidiMessage::kNoteOff, 300},
      {MidiMessage::kSysEx, 301},     {MidiMessage::kClock, 600},
      {MidiMessage::kStart, 601},     {MidiMessage::kNoteOff, 601},
      {MidiMessage::kSongPosition, 1000}, {MidiMessage::kNoteOn, 1255}};
  // The path run once before: its first run may be slow (a sanitizer's first look at it).
  ASSERT_TRUE(Arrives(sender, {0xfe}, 1));
  for (int take = 1;; take++) {
    log.Clear();
    const uint64 late = sender.Late(), xruns = sender.Xruns(), malformed = input->Malformed();
    const uint32 first = sender.FrameNow() + sender.SampleRate() / 4;
    for (const Sent& sent : schedule)
      ASSERT_TRUE(sender.Send(first + sent.offset, sent.bytes.data(), sent.bytes.size()));
    const bool complete = log.WaitForCount(B_MIDI_EVENT, int32(expected.size()));
    usleep(50'000);  // nothing more comes
    // This busy machine let the sender miss its frames, or the server lost a cycle (a
    // client late): what came says nothing of ours. Take it again.
    if ((sender.Late() != late || sender.Xruns() != xruns) && take < 3) continue;
    ASSERT_TRUE(complete) << server.Log();
    ASSERT_EQ(sender.Late(), late);
    std::vector<MidiMessage> events = Events(log);
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < events.size(); i++) {
      SCOPED_TRACE("message " + std::to_string(i));
      EXPECT_EQ(events[i].kind, expected[i].first);
      EXPECT_EQ(uint32(events[i].frame), first + expected[i].second);
      EXPECT_EQ(events[i].when, MediaTimeSource::MomentOf(events[i].frame, 48000));
    }
    EXPECT_EQ(events[1].data1, 7);
    EXPECT_EQ(events[4].size, 5u);
    EXPECT_EQ(events[7].data1, 64);
    EXPECT_EQ(events[8].value, 272);
    EXPECT_EQ(events[9].channel, 3);
    EXPECT_EQ(input->Malformed() - malformed, 1u) << "the truncated event";
    break;
  }
}

// A hundred thousand events a second: taken as fast as they come, every one arrives in
// order or is counted dropped; while the draining target does not take, the ring keeps
// what it holds, the rest is counted and reported once, and the target, taking again,
// still gets a later event. Nothing stalls. (A cycle the server loses, some client being
// late on a busy machine, loses its events before they reach the input: then the counts
// can only be at most what was sent.)
TEST_F(JackInputTest, AFloodOfAHundredThousandEventsASecondIsCountedAndALaterEventArrives) {
  ErrorCapture errors;
  ASSERT_TRUE(ConnectSender());
  ASSERT_TRUE(Arrives(sender, {0xfe}, 1));  // the path run once before
  log.Clear();
  constexpr uint32 kFlood = 20000;
  const uint32 perPeriod = 100000 * 256 / 48000 + 1;
  uint64 xruns = sender.Xruns();
  sender.Flood(kFlood, perPeriod);
  ASSERT_TRUE(sender.WaitForWritten(kFlood, 20'000'000));
  ASSERT_EQ(sender.Refused(), 0u);
  auto counted = [&] { return uint64(log.Count(B_MIDI_EVENT)) + input->Dropped(); };
  if (!Eventually([&] { return counted() == kFlood; }, 5000)) {
    ASSERT_NE(sender.Xruns(), xruns) << log.Count(B_MIDI_EVENT) << " taken, " << input->Dropped()
                                     << " dropped of " << kFlood << server.Log();
    EXPECT_LT(counted(), uint64(kFlood));
  }
  // In order (a lost cycle may leave the input a port buffer of an earlier one).
  std::vector<MidiMessage> events = Events(log);
  for (size_t i = 1; i < events.size() && sender.Xruns() == xruns; i++) {
    const uint8 a[3] = {events[i - 1].Status(), events[i - 1].data1, events[i - 1].data2};
    const uint8 b[3] = {events[i].Status(), events[i].data1, events[i].data2};
    ASSERT_LT(JackSender::NumberOfFlood(a), JackSender::NumberOfFlood(b)) << "at " << i;
  }

  // Held: the ring fills and the rest is dropped.
  MessageRecorder drained;
  auto* drainer = new MidiDrainingTarget(input, &drained);
  drainer->holding = true;
  input->SetDrainTarget(BMessenger(drainer));
  const uint64 droppedBefore = input->Dropped();
  xruns = sender.Xruns();
  sender.Flood(2 * kFlood, perPeriod);
  ASSERT_TRUE(sender.WaitForWritten(2 * kFlood, 20'000'000));
  const uint64 overfill = kFlood - MidiInputQueue::kCapacity;
  auto dropped = [&] { return input->Dropped() - droppedBefore; };
  if (!Eventually([&] { return dropped() == overfill; }, 5000)) {
    ASSERT_NE(sender.Xruns(), xruns) << dropped() << " dropped" << server.Log();
    EXPECT_LT(dropped(), overfill);
  }
  const bool lossless = sender.Xruns() == xruns;
  const std::string line = "MIDI input \"" + Title() + " input\" dropped";
  EXPECT_TRUE(Eventually([&] { return errors.Lines(line) >= (droppedBefore > 0 ? 2 : 1); }))
      << errors.Text();

  drainer->holding = false;
  drainer->PostMessage(MidiDrainingTarget::kDrainNow);
  ASSERT_TRUE(drained.WaitForCount(B_MIDI_EVENT, int32(MidiInputQueue::kCapacity)));
  const uint32 frame = sender.FrameNow() + sender.SampleRate() / 10;
  const Bytes later{0x9f, 127, 127};
  sender.Send(frame, later.data(), later.size());
  ASSERT_TRUE(drained.WaitForCount(B_MIDI_EVENT, int32(MidiInputQueue::kCapacity) + 1));
  std::vector<MidiMessage> kept = Events(drained);
  const uint8 firstKept[3] = {kept[0].Status(), kept[0].data1, kept[0].data2};
  if (lossless) {
    EXPECT_EQ(JackSender::NumberOfFlood(firstKept), kFlood);
  }
  EXPECT_EQ(kept.back().Status(), 0x9f);
  if (sender.Late() == 0) {
    EXPECT_EQ(uint32(kept.back().frame), frame);
  }
  EXPECT_EQ(errors.Lines(line), droppedBefore > 0 ? 2 : 1) << errors.Text();
  input->SetTarget(BMessenger());
  drainer->Quit();
}

// Connected by name, the input finds its source when the source's program starts after it,
// and again when that program ends and starts anew.
TEST_F(JackInputTest, ReconnectsByNameWhenTheSourceComesBack) {
  JackSender late("late");
  auto* absent = new BMidiProducer("late:out", 0);
  EXPECT_EQ(input->Connect(absent), ENODEV);
  absent->Release();
  ASSERT_TRUE(late.Open());
  ASSERT_TRUE(Connected("late:out"));
  ASSERT_TRUE(Arrives(late, {0x90, 60, 100}, 1));

  late.Close();
  JackInspector inspector;
  ASSERT_TRUE(inspector.Open());
  ASSERT_TRUE(Eventually([&] { return !inspector.PortExists("late:out"); }));
  ASSERT_TRUE(late.Open());
  ASSERT_TRUE(Connected("late:out"));
  ASSERT_TRUE(Arrives(late, {0x90, 61, 100}, 2));
}

// The server killed and started again: the input is published again under its name and
// connected again to its source, and events arrive with their frames.
TEST_F(JackInputTest, AKilledServerThatReturnsGetsTheInputAndItsConnectionBack) {
  ASSERT_TRUE(ConnectSender());
  ASSERT_TRUE(Arrives(sender, {0x90, 60, 100}, 1));
  ErrorCapture errors;
  sender.Abandon();
  server.Kill();
  ASSERT_TRUE(Eventually([&] { return errors.Lines("JACK server gone") == 1; })) << errors.Text();
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(sender.Open());
  ASSERT_TRUE(Connected());
  ASSERT_TRUE(Arrives(sender, {0x90, 62, 100}, 2));
  EXPECT_EQ(errors.Lines("JACK server found"), 1) << errors.Text();
}

// Made and connected before any server runs, the input is published when one starts, and
// connected to its source once that appears.
TEST(JackInputWithoutServer, IsPublishedAndConnectedOnceAServerAndItsSourceAppear) {
  JackServer server(48000, 256);
  server.MakeDefault();
  JackMidiBackend backend;
  MidiBackend::Install(&backend);
  MessageRecorder log;
  auto* target = new MidiEventTarget(&log);
  auto* input = new BMidiLocalConsumer((Title() + " input").c_str());
  input->SetTarget(BMessenger(target));
  EXPECT_NE(input->Register(), 0);
  auto* source = new BMidiProducer("sender:out", 0);
  EXPECT_EQ(input->Connect(source), ECONNREFUSED);
  EXPECT_TRUE(input->IsConnected(source)) << "the name waits for a server";
  source->Release();

  ASSERT_TRUE(server.Start());
  JackSender sender("sender");
  ASSERT_TRUE(sender.Open());
  JackInspector inspector;
  ASSERT_TRUE(inspector.Open());
  ASSERT_TRUE(Eventually([&] { return inspector.Connected("sender:out", InputPort()); }));
  const Bytes note{0x90, 60, 100};
  sender.Send(sender.FrameNow() + 4800, note.data(), note.size());
  EXPECT_TRUE(log.WaitForCount(B_MIDI_EVENT, 1));
  input->Release();
  target->Quit();
  sender.Close();
  MidiBackend::Install(nullptr);
}

}  // namespace
