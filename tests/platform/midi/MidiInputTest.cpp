// An input endpoint's way from the reading thread to a looper: the queue (ring, SysEx store,
// wake-up), and the endpoint's delivery as messages or by draining, with what arrives
// played in through the recording backend.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/app/Looper.h"
#include "platform/app/Messenger.h"
#include "platform/kernel/VirtualTimeSource.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/MidiDefs.h"
#include "platform/midi/MidiInputQueue.h"
#include "platform/midi/MidiLocalConsumer.h"
#include "platform/midi/MidiProducer.h"
#include "platform/midi/MidiRoster.h"
#include "harness/Eventually.h"
#include "harness/midi/RecordingMidiBackend.h"
#include "tests/platform/midi/ErrorCapture.h"
#include "tests/platform/midi/MidiDrainingTarget.h"
#include "tests/platform/midi/MidiEventTarget.h"
#include "tests/support/MessageRecorder.h"

namespace {

using Bytes = std::vector<uint8>;

// A note-on that carries a number (note + 128 × (velocity - 1)), so that order and loss show.
Bytes Numbered(int n) { return {0x90, uint8(n % 128), uint8(1 + n / 128)}; }
int NumberOf(const MidiMessage& m) { return m.data1 + 128 * (m.data2 - 1); }

Bytes SysEx(size_t total, uint8 seed) {
  Bytes bytes(total, 0);
  bytes.front() = 0xf0;
  for (size_t i = 1; i + 1 < total; i++) bytes[i] = uint8((i * 7 + seed) % 128);
  bytes.back() = 0xf7;
  return bytes;
}

void Feed(MidiInputQueue& queue, const Bytes& bytes) {
  queue.Feed(bytes.data(), bytes.size(), -1, 0, 0);
  queue.EndOfEvent();
}

bool Readable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, 0) == 1;
}

TEST(MidiInputQueue, AFloodKeepsItsOrderAndEveryMessageIsTakenOrCountedDropped) {
  MidiInputQueue queue;
  constexpr int kSent = 10000;
  for (int n = 0; n < kSent; n++) Feed(queue, Numbered(n));
  EXPECT_EQ(queue.Received(), uint64(kSent));
  EXPECT_EQ(queue.Dropped(), uint64(kSent) - MidiInputQueue::kCapacity);
  MidiMessage m;
  int taken = 0;
  while (queue.Take(&m)) {
    ASSERT_EQ(NumberOf(m), taken);  // the first ones, in order
    taken++;
  }
  EXPECT_EQ(taken, int(MidiInputQueue::kCapacity));
  EXPECT_TRUE(queue.Empty());
  // Drained, it takes the next one at once.
  Feed(queue, Numbered(kSent));
  ASSERT_TRUE(queue.Take(&m));
  EXPECT_EQ(NumberOf(m), kSent);
  EXPECT_EQ(queue.Dropped(), uint64(kSent) - MidiInputQueue::kCapacity);
}

// SysEx bytes wait in a store of their own: it holds four of the longest, wraps around, and
// drops (and counts) one it has no room for; bytes of a SysEx whose message the full ring
// dropped are skipped, never read as another's.
TEST(MidiInputQueue, SysExBytesComeOutIntactAcrossTheStoresWrapAndDropsAreCounted) {
  MidiInputQueue queue;
  const size_t longest = MidiStreamParser::kSysExLimit;
  std::vector<Bytes> sent;
  for (uint8 seed = 0; seed < 5; seed++) sent.push_back(SysEx(longest, seed));
  for (int i = 0; i < 5; i++) Feed(queue, sent[size_t(i)]);
  EXPECT_EQ(queue.Dropped(), 1u) << "the fifth has no room";
  Bytes out(longest);
  MidiMessage m;
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(queue.Take(&m, out.data(), out.size()));
    EXPECT_EQ(m.kind, MidiMessage::kSysEx);
    EXPECT_EQ(out, sent[size_t(i)]);
  }
  const Bytes wrapped = SysEx(longest, 9), small = SysEx(5, 3);
  Feed(queue, wrapped);
  Feed(queue, small);
  for (const Bytes* expected : std::vector<const Bytes*>{&sent[2], &sent[3], &wrapped, &small}) {
    ASSERT_TRUE(queue.Take(&m, out.data(), out.size()));
    ASSERT_EQ(m.size, expected->size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + long(m.size)), *expected);
  }
  EXPECT_FALSE(queue.Take(&m));

  // The ring full, a SysEx's message is dropped though its bytes were stored.
  for (size_t i = 0; i < MidiInputQueue::kCapacity; i++) Feed(queue, {0xf8});
  Feed(queue, SysEx(100, 1));
  EXPECT_EQ(queue.Dropped(), 2u);
  while (queue.Take(&m)) EXPECT_EQ(m.kind, MidiMessage::kClock);
  const Bytes after = SysEx(7, 4);
  Feed(queue, after);
  ASSERT_TRUE(queue.Take(&m, out.data(), out.size()));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + long(m.size)), after);
}

// The writer wakes the reader only when the reader said it waits: one eventfd write per wait.
TEST(MidiInputQueue, WakesAWaitingReaderOncePerWait) {
  MidiInputQueue queue;
  queue.MarkWaiting();
  Feed(queue, {0xf8});
  queue.Wake();
  EXPECT_TRUE(Readable(queue.Fd()));
  queue.DrainWakeups();
  Feed(queue, {0xf8});
  queue.Wake();
  EXPECT_FALSE(Readable(queue.Fd())) << "the reader had not said it waits again";
}

class MidiLocalConsumerTest : public ::testing::Test {
protected:
  void SetUp() override {
    MidiBackend::Install(&backend);
    input = new BMidiLocalConsumer(kName);
    ASSERT_EQ(input->Register(), 0);
  }
  void TearDown() override {
    input->Release();
    MidiBackend::Install(nullptr);
  }
  void Play(const Bytes& bytes, bigtime_t when = 0, int64 frame = -1) {
    ASSERT_TRUE(backend.Inject(kName, bytes.data(), bytes.size(), when, frame));
  }
  static std::vector<MidiMessage> Events(const MessageRecorder& log) {
    std::vector<MidiMessage> events;
    for (const MessageRecorder::Entry& entry : log.Only(B_MIDI_EVENT)) {
      MidiMessage m;
      EXPECT_EQ(MidiMessage::From(entry.message, &m), B_OK);
      events.push_back(m);
    }
    return events;
  }

  static constexpr const char* kName = "Q # 1 input";
  RecordingMidiBackend backend;
  BMidiLocalConsumer* input = nullptr;
};

TEST_F(MidiLocalConsumerTest, PostsOneMessagePerEventInOrderWithItsFieldsAndSysEx) {
  MessageRecorder log;
  auto* target = new MidiEventTarget(&log);
  input->SetTarget(BMessenger(target));
  const Bytes sysex{0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7};
  Play({0x91, 60, 100}, 1000, 48);
  Play(sysex, 2000, 96);
  Play({0xf8, 0xf2, 0x10, 0x02}, 3000, 144);
  ASSERT_TRUE(log.WaitForCount(B_MIDI_EVENT, 4));
  std::vector<MidiMessage> events = Events(log);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, MidiMessage::kNoteOn);
  EXPECT_EQ(events[0].channel, 2);
  EXPECT_EQ(events[0].data1, 60);
  EXPECT_EQ(events[0].data2, 100);
  EXPECT_EQ(events[0].when, 1000);
  EXPECT_EQ(events[0].frame, 48);
  EXPECT_EQ(events[1].kind, MidiMessage::kSysEx);
  EXPECT_EQ(events[1].size, sysex.size());
  const void* data = nullptr;
  ssize_t size = 0;
  const std::vector<MessageRecorder::Entry> entries = log.Only(B_MIDI_EVENT);
  ASSERT_EQ(entries[1].message.FindData(B_MIDI_SYSEX_FIELD, B_RAW_TYPE, 0, &data, &size), B_OK);
  EXPECT_EQ(Bytes(static_cast<const uint8*>(data), static_cast<const uint8*>(data) + size), sysex);
  EXPECT_EQ(events[2].kind, MidiMessage::kClock);
  EXPECT_EQ(events[3].kind, MidiMessage::kSongPosition);
  EXPECT_EQ(events[3].value, 272);
  EXPECT_EQ(events[3].frame, 144);
  target->Quit();
}

// A flood while the target does not take: the ring keeps what it can hold, the rest is
// counted, one line says so once the flood has passed, and the target, taking again, gets
// the kept messages in order and then a later one: nothing stalled.
TEST_F(MidiLocalConsumerTest, AFloodIsCountedReportedOnceAndTheDrainingTargetTakesALaterEvent) {
  ErrorCapture errors;
  MessageRecorder log;
  auto* target = new MidiDrainingTarget(input, &log);
  target->holding = true;
  input->SetDrainTarget(BMessenger(target));
  constexpr int kSent = 10000;
  for (int n = 0; n < kSent; n++) Play(Numbered(n));
  Play({0xf7, 0x3c});  // a lone end of SysEx and a data byte with no status
  const uint64 dropped = uint64(kSent) - MidiInputQueue::kCapacity;
  EXPECT_EQ(input->Dropped(), dropped);
  EXPECT_EQ(input->Malformed(), 2u);
  const std::string line = "MIDI input \"Q # 1 input\" dropped " + std::to_string(dropped) +
                           " message(s) that came faster than they were taken; ignored 2 "
                           "malformed message(s)";
  EXPECT_TRUE(Eventually([&] { return errors.Lines(line) == 1; })) << errors.Text();
  ASSERT_TRUE(log.WaitForCount(B_MIDI_EVENTS_WAITING, 1));
  EXPECT_EQ(log.Count(B_MIDI_EVENTS_WAITING), 1) << "one notice until the target has taken";

  target->holding = false;
  target->PostMessage(MidiDrainingTarget::kDrainNow);
  ASSERT_TRUE(log.WaitForCount(B_MIDI_EVENT, int32(MidiInputQueue::kCapacity)));
  Play(Numbered(kSent));
  ASSERT_TRUE(log.WaitForCount(B_MIDI_EVENT, int32(MidiInputQueue::kCapacity) + 1));
  std::vector<MidiMessage> events = Events(log);
  ASSERT_EQ(events.size(), MidiInputQueue::kCapacity + 1);
  for (size_t i = 0; i < MidiInputQueue::kCapacity; i++) ASSERT_EQ(NumberOf(events[i]), int(i));
  EXPECT_EQ(NumberOf(events.back()), kSent);
  EXPECT_EQ(errors.Lines("MIDI input"), 1) << errors.Text();
  target->Quit();
}

// The roster lists other programs' outputs; connecting keeps the name, and a source not
// there is refused with ENODEV yet kept.
TEST_F(MidiLocalConsumerTest, ConnectsFromTheRostersOutputsByName) {
  backend.AddProducer("keyboard:out");
  int32 id = 0;
  BMidiProducer* keyboard = BMidiRoster::MidiRoster()->NextProducer(&id);
  ASSERT_NE(keyboard, nullptr);
  EXPECT_STREQ(keyboard->Name(), "keyboard:out");
  EXPECT_EQ(BMidiRoster::MidiRoster()->NextProducer(&id), nullptr);
  EXPECT_EQ(input->Connect(keyboard), 0);
  EXPECT_TRUE(input->IsConnected(keyboard));
  EXPECT_EQ(backend.InputConnections(), std::vector<std::string>{"keyboard:out"});

  auto* absent = new BMidiProducer("sequencer:out", 999);
  EXPECT_EQ(input->Connect(absent), ENODEV);
  EXPECT_TRUE(input->IsConnected(absent));
  EXPECT_EQ(input->Disconnect(absent), 0);
  EXPECT_FALSE(input->IsConnected(absent));
  EXPECT_EQ(input->Disconnect(absent), ENOTCONN);
  absent->Release();
  keyboard->Release();
}

// On a simulated clock a message played in reaches the target before time moves on: the
// input's looper counts as busy from the moment the event is played until it has posted.
TEST(MidiLocalConsumerOnVirtualTime, DeliversBeforeTimeMovesOn) {
  VirtualTimeSource time(5'000'000);
  TimeSource::Install(&time);
  time.Attach();
  RecordingMidiBackend backend;
  MidiBackend::Install(&backend);
  MessageRecorder log;
  auto* target = new MidiEventTarget(&log);
  auto* input = new BMidiLocalConsumer("Q # 1 input");
  ASSERT_EQ(input->Register(), 0);
  input->SetTarget(BMessenger(target));
  for (int i = 0; i < 20; i++) {
    const Bytes clock{0xf8};
    ASSERT_TRUE(backend.Inject("Q # 1 input", clock.data(), clock.size(), system_time()));
    snooze(1000);  // time waits for the looper and the target
    ASSERT_EQ(log.Count(B_MIDI_EVENT), i + 1);
  }
  input->Release();
  target->Quit();
  MidiBackend::Install(nullptr);
  time.Detach();
  TimeSource::Install(nullptr);
}

}  // namespace
