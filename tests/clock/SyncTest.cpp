// Keeping time with other programs: the MIDI clock the clock sends with its steps, and the
// steps it places on a JACK transport's sixteenths (read from a feed the test writes).
#include <cmath>
#include <list>

#include "ClockTest.h"
#include "platform/midi/TransportFeed.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int32 kClockStatus = 0xf8;
constexpr int32 kStartStatus = 0xfa;
constexpr int32 kStopStatus = 0xfc;

class SyncTest : public ClockTest {
protected:
  // The entries of the output's log with a given code.
  std::vector<MessageLog::Entry> Of(const Copy& copy, uint32 what) const {
    std::vector<MessageLog::Entry> found;
    for (const MessageLog::Entry& e : fLog.Entries(copy.Out()))
      if (e.what == what) found.push_back(e);
    return found;
  }
  std::vector<bigtime_t> Moments(const Copy& copy, int32 status) const {
    std::vector<bigtime_t> moments;
    for (const MessageLog::Entry& e : Of(copy, MSG_MIDI_CLOCK))
      if (e.data == status) moments.push_back(e.when);
    return moments;
  }
  std::vector<bigtime_t> Pulses(const Copy& copy) const {
    std::vector<bigtime_t> pulses;
    for (const MessageLog::Entry& e : fLog.Entries(copy.View()))
      if (e.what == MSG_PULSE) pulses.push_back(e.time);
    return pulses;
  }
  // A transport feed that outlives the clocks reading it: they end in TearDown, after the
  // test's body has returned (AddressSanitizer found a clock reading a feed of the body's
  // stack).
  TransportFeed& NewFeed() { return fFeeds.emplace_back(); }

private:
  std::list<TransportFeed> fFeeds;
};

// Each step's six clocks lie at its start and every sixth of its length after it, reckoned
// from the step's own start. A run begins on the running clock's next clock, so that the
// clock goes into the run at its spacing; a tempo change in mid-step ends the step at its
// new length at once, and the step's clocks still to come divide what is left of it evenly.
TEST_F(SyncTest, MidiClockKeepsItsSpacingIntoTheRunAndThroughATempoChange) {
  Copy& copy = AddCopy();
  Boot(copy.timer, 1, 32);  // Single; 23 ticks a step
  PostLamp(copy.timer, 3);
  Post(copy.timer, MSG_SYNC, FIELD_DATA, SYNC_MIDI_CLOCK);
  Post(copy.timer, MSG_TICK);
  RunUntil(kFirstTick + 500'000);
  Post(copy.timer, MSG_START);
  RunUntil(kFirstTick + 600'000);
  const std::vector<bigtime_t> starts = Moments(copy, kStartStatus);
  ASSERT_EQ(starts.size(), 1u);
  const bigtime_t run = starts[0];
  // The tempo changes during the run's second step.
  RunUntil(run + 230'000 + 50'000);
  Post(copy.timer, MSG_TEMPO, FIELD_DATA, 60);  // 13 ticks a step
  RunUntil(kFirstTick + 2'000'000);

  const std::vector<bigtime_t> pulses = Pulses(copy);
  const std::vector<bigtime_t> clocks = Moments(copy, kClockStatus);
  ASSERT_GT(pulses.size(), 8u);
  // Steps of 230 ms until the run's second, 130 ms after it; the free step the run began in
  // ends where the run begins, on one of its clocks.
  auto clocksIn = [&](bigtime_t from, bigtime_t to) {
    std::vector<bigtime_t> in;
    for (bigtime_t c : clocks)
      if (c >= from && c < to) in.push_back(c);
    return in;
  };
  int changed = 0;
  for (size_t i = 0; i + 1 < pulses.size(); i++) {
    const bigtime_t start = pulses[i], end = pulses[i + 1];
    SCOPED_TRACE("step from " + std::to_string(start - run));
    const std::vector<bigtime_t> in = clocksIn(start, end);
    ASSERT_FALSE(in.empty());
    EXPECT_EQ(in[0], start);
    const bool free = end == run;
    const bool wasChanged = start == run + 230'000;
    if (!free) {
      EXPECT_EQ(in.size(), 6u);
    }
    if (wasChanged) {
      // Two clocks had gone at 230 ms / 6; the other four and the next step's first divide
      // the rest of the step, which now lasts 130 ms.
      changed++;
      EXPECT_EQ(end - start, 130'000);
      ASSERT_EQ(in.size(), 6u);
      EXPECT_NEAR(double(in[1] - in[0]), 230'000 / 6.0, 1.0);
      const double part = double(end - in[1]) / 5;
      for (size_t k = 2; k <= 6; k++) {
        const bigtime_t next = k < 6 ? in[k] : end;
        EXPECT_NEAR(double(next - (k < 6 ? in[k - 1] : in[5])), part, 1.0) << "clock " << k;
      }
      continue;
    }
    const double length = start < run + 230'000 ? 230'000 : 130'000;
    if (!free) {
      EXPECT_EQ(end - start, bigtime_t(length));
    }
    for (size_t k = 0; k < in.size(); k++) {
      EXPECT_EQ(in[k], start + (int64(k) * int64(length) * 2 + 6) / 12) << "clock " << k;
    }
    // The step's last clock is a sixth of it before the next step's first.
    EXPECT_NEAR(double(end - in.back()), length / 6, 1.0);
  }
  EXPECT_EQ(changed, 1);

  // Start goes out with the run's first clock, at its note-on's moment, before the clock;
  // Stop at the end of the run's last step, after its note-off.
  const std::vector<MessageLog::Entry> notes = Of(copy, MSG_NOTE_ON);
  const std::vector<MessageLog::Entry> offs = Of(copy, MSG_NOTE_OFF);
  const std::vector<bigtime_t> stops = Moments(copy, kStopStatus);
  ASSERT_EQ(notes.size(), 4u);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(run, notes[0].time);
  Lines order;
  for (const MessageLog::Entry& e : Of(copy, MSG_MIDI_CLOCK))
    if (e.when == run) order.push_back(e.Describe(false));
  EXPECT_TRUE(Same(order, (Lines{"mclk data=250 when=" + std::to_string(run),
                                 "mclk data=248 when=" + std::to_string(run)})));
  const bigtime_t lastStart = notes.back().time;
  const bigtime_t lastEnd = *std::upper_bound(pulses.begin(), pulses.end(), lastStart);
  EXPECT_EQ(stops[0], lastEnd);
  EXPECT_LT(offs.back().time, stops[0]);

  // Choosing "off" stops the clocks.
  Post(copy.timer, MSG_SYNC, FIELD_DATA, SYNC_OFF);
  Settle();
  const size_t sent = Of(copy, MSG_MIDI_CLOCK).size();
  RunUntil(kFirstTick + 3'000'000);
  EXPECT_EQ(Of(copy, MSG_MIDI_CLOCK).size(), sent);
}

// A run that begins in mid-pattern (a start from another copy that names a moment two and
// a half steps ago) tells where with Song Position Pointer and goes on with Continue.
TEST_F(SyncTest, MidiClockResumingMidPatternSendsSongPositionAndContinue) {
  Copy& copy = AddCopy();
  Boot(copy.timer, 1, 32);
  Post(copy.timer, MSG_SYNC, FIELD_DATA, SYNC_MIDI_CLOCK);
  Post(copy.timer, MSG_TICK);
  RunUntil(kFirstTick + 500'000);
  BMessage start = Chained(MSG_REMOTE_START, 2002, 7);
  start.AddInt32(FIELD_HOPS, 1);
  start.AddInt64(FIELD_START_TIME, kFirstTick + 510'000 - 575'000);
  PostDuringTick(copy.timer, kFirstTick + 510'000, start);
  RunUntil(kFirstTick + 4'500'000);
  Lines sent;
  for (const MessageLog::Entry& e : Of(copy, MSG_MIDI_CLOCK))
    if (e.data != kClockStatus) sent.push_back(std::to_string(e.data));
  EXPECT_TRUE(Same(sent, (Lines{"242", "251", "252"})));
  std::vector<int16> positions;
  for (const MessageLog::Entry& e : Of(copy, MSG_MIDI_CLOCK))
    if (e.data == 0xf2) positions.push_back(e.step);
  EXPECT_EQ(positions, (std::vector<int16>{2}));
  EXPECT_EQ(fLog.Steps(copy.Out()).substr(0, 12), "strt 2 3 4 5");
}

// A transport rolling at 120 BPM (a sixteenth is 125 ms, 6000 frames at 48 kHz) whose frame
// 0 lies at moment `zero`; its position is given by a timebase master or by the frame only.
TransportState Rolling(bigtime_t zero, bool bbt, int64 frame = 0, uint32 relocations = 0) {
  TransportState state;
  state.valid = true;
  state.rolling = true;
  state.sampleRate = 48000;
  state.frame = frame;
  state.relocations = relocations;
  // Transport frame f sounds at zero + f / 48 kHz.
  state.streamZeroTime = double(zero);
  state.streamFrame = frame;
  state.bbtValid = bbt;
  if (bbt) {
    const double beats = double(frame) / 24000.0;
    state.bar = int32(beats / 4) + 1;
    state.beat = int32(beats) % 4 + 1;
    state.tick = (beats - std::floor(beats)) * 1920;
    state.tickExact = true;
    state.beatsPerMinute = 120;
    // As the output's JACK client works it out.
    state.beatsKnown = true;
    state.beats = beats;
  }
  return state;
}

TEST_F(SyncTest, FollowingPlacesEachStepOnTheTransportsSixteenths) {
  struct Case {
    bool bbt;
    bigtime_t sixteenth;  // µs
    const char* name;
  };
  // Without a master the grid is the clock's own step (tempo 32: 230 ms).
  const Case cases[] = {{true, 125'000, "with a timebase master"},
                        {false, 230'000, "from the frame alone"}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fLog.Clear();
    TransportFeed& feed = NewFeed();
    Copy& copy = AddCopy(std::to_string(round++));
    copy.timer->SetTransport(&feed);
    Boot(copy.timer, 2, 32);
    Post(copy.timer, MSG_SYNC, FIELD_DATA, SYNC_FOLLOW);
    const bigtime_t begin = system_time();
    TransportState stopped = Rolling(begin, c.bbt);
    stopped.rolling = false;
    feed.Write(stopped);
    Post(copy.timer, MSG_TICK);
    RunUntil(begin + 300'000);
    EXPECT_EQ(Of(copy, MSG_NOTE_ON).size(), 0u);

    // Found rolling from frame 0 at a moment between ticks (no held start: a transport the
    // clock joins): the run starts on the first sixteenth still ahead, with the step that
    // sixteenth falls on, and every step on the next one.
    const bigtime_t zero = begin + 301'234;
    feed.Write(Rolling(zero, c.bbt));
    RunUntil(zero + 8 * c.sixteenth + 1000);
    std::vector<MessageLog::Entry> notes = Of(copy, MSG_NOTE_ON);
    ASSERT_GE(notes.size(), 7u);
    const bigtime_t first = notes[0].time;
    EXPECT_EQ((first - zero) % c.sixteenth, 0) << first - zero;
    EXPECT_LE(first - zero, c.sixteenth);
    const int64 index = (first - zero) / c.sixteenth;
    for (size_t i = 0; i < notes.size(); i++) {
      EXPECT_EQ(notes[i].step, int16((index + int64(i)) % 16));
      EXPECT_EQ(notes[i].time, first + bigtime_t(i) * c.sixteenth);
    }

    // A jump to the middle of sixteenth 37: the next step is 38's (38 mod 16 = 6).
    fLog.Clear();
    const bigtime_t jump = system_time();
    const bigtime_t at = 37 * c.sixteenth + c.sixteenth / 2;  // µs from frame 0
    feed.Write(Rolling(jump - at, c.bbt, at * 48 / 1000, 1));
    RunUntil(jump + 2 * c.sixteenth);
    notes = Of(copy, MSG_NOTE_ON);
    ASSERT_GE(notes.size(), 1u);
    EXPECT_EQ(notes[0].step, 6);
    EXPECT_EQ(notes[0].time, jump + c.sixteenth / 2);

    // The transport stops: the run ends when the sounding step ends.
    fLog.Clear();
    const bigtime_t halt = system_time();
    TransportState halted = Rolling(jump - at, c.bbt, at * 48 / 1000, 1);
    halted.rolling = false;
    feed.Write(halted);
    RunUntil(halt + 3 * c.sixteenth);
    EXPECT_EQ(Of(copy, MSG_STOP).size(), 1u);
    EXPECT_LE(Of(copy, MSG_NOTE_ON).size(), 1u);
    EXPECT_FALSE(copy.timer->Peek().running);
    copy.timer->PostMessage(B_QUIT_REQUESTED);
    Settle();
  }
}

TEST_F(SyncTest, FollowingShowsTheMastersTempoAndTheStartButtonDrivesTheTransport) {
  TransportFeed& feed = NewFeed();
  Copy& copy = AddCopy();
  copy.timer->SetTransport(&feed);
  Boot(copy.timer, 1, 32);
  PostLamp(copy.timer, 3);
  Post(copy.timer, MSG_SYNC, FIELD_DATA, SYNC_FOLLOW);
  const bigtime_t begin = system_time();
  TransportState stopped = Rolling(begin, true);
  stopped.rolling = false;
  feed.Write(stopped);
  Post(copy.timer, MSG_TICK);
  RunUntil(begin + 100'000);
  Post(copy.timer, MSG_START);
  RunUntil(begin + 200'000);
  feed.Write(Rolling(begin + 200'000, true));
  RunUntil(begin + 600'000);
  Post(copy.timer, MSG_START);  // during the run: stops the transport
  RunUntil(begin + 620'000);
  feed.Write(stopped);
  RunUntil(begin + 1'000'000);
  // The master's 120 BPM, for the readout; the clock's step follows it (13 ticks).
  Lines shown;
  for (const MessageLog::Entry& e : fLog.Entries(copy.View()))
    if (e.what == MSG_TRANSPORT_TEMPO) shown.push_back(e.Describe(false));
  EXPECT_TRUE(Same(shown, (Lines{"ttmp"})));
  EXPECT_EQ(copy.timer->Peek().lasttick, 12);
  Lines requests;
  for (const MessageLog::Entry& e : fLog.Entries(copy.Out()))
    if (e.what == MSG_TRANSPORT || e.what == MSG_SYNC) requests.push_back(e.Describe(false));
  EXPECT_TRUE(Same(requests, (Lines{"sync data=2", "trns data=1", "trns data=0"})));

  // Leading: the tempo to publish, and a start from the transport's beginning, which the
  // port holds starting until the roll it tells; the end of a run stops the transport.
  fLog.Clear();
  Post(copy.timer, MSG_SYNC, FIELD_DATA, SYNC_LEAD);
  RunUntil(system_time() + 100'000);
  feed.Write(stopped);
  RunUntil(system_time() + 100'000);
  Post(copy.timer, MSG_START);
  RunUntil(system_time() + 100'000);
  const bigtime_t roll = system_time() + 30'000;
  TransportState held = Rolling(roll - 1'000'000, true);
  held.rolling = false;
  held.starting = true;
  held.rollStreamFrame = 48000;
  held.heldPeriod = 1;
  feed.Write(held);
  RunUntil(roll - 1000);
  feed.Write(Rolling(roll, true));
  RunUntil(roll + 1'000'000);  // four steps in Single mode
  requests.clear();
  for (const MessageLog::Entry& e : fLog.Entries(copy.Out()))
    if (e.what == MSG_TRANSPORT || e.what == MSG_SYNC || e.what == MSG_LEAD_TEMPO)
      requests.push_back(e.Describe(false));
  EXPECT_TRUE(Same(requests, (Lines{"sync data=3", "ltmp", "trns data=2", "trns data=0"})));
  EXPECT_EQ(fLog.Steps(copy.Out()), "strt 0 1 2 3 stop");
}

}  // namespace
