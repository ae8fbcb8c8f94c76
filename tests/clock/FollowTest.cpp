// Following a JACK transport under virtual time: a stand-in master writes the feed period
// by period, and every note-on the clock posts is placed back on the transport, by the
// master's exact reckoning, to tell which sixteenth it sounds on and how far from it.
#include <cmath>
#include <list>

#include "ClockTest.h"
#include "TransportStandIn.h"

namespace {

using Kind = TransportStandIn::Kind;

class FollowTest : public ClockTest {
protected:
  struct Played {
    bool rolling;    // the transport rolled where it sounds
    int64 index;     // the sixteenth it sounds on, from the start of the song
    double offset;   // frames from that sixteenth
    int16 step;
    bigtime_t when;
  };

  // A clock in Repeat (16 steps, tempo 32) following a feed the stand-in writes from period
  // 0 on, which begins now.
  Copy& Follower(TransportStandIn::Settings settings, int32 sync = SYNC_FOLLOW) {
    fFeeds.emplace_back();
    Copy& copy = AddCopy(std::to_string(fCopies.size()));
    copy.timer->SetTransport(&fFeeds.back());
    Boot(copy.timer, 2, 32);
    Post(copy.timer, MSG_SYNC, FIELD_DATA, sync);
    fStandIns.emplace_back(&fTime, &fFeeds.back(), settings, system_time());
    Post(copy.timer, MSG_TICK);
    return copy;
  }
  TransportStandIn& StandIn() { return fStandIns.back(); }
  // A period well after the clock's first tick (110 ms after it is made).
  static int64 After(const TransportStandIn::Settings& settings, double seconds = 0.2) {
    return int64(seconds * settings.rate / settings.period);
  }

  std::vector<MessageLog::Entry> Of(const Copy& copy, uint32 what) const {
    std::vector<MessageLog::Entry> found;
    for (const MessageLog::Entry& e : fLog.Entries(copy.Out()))
      if (e.what == what) found.push_back(e);
    return found;
  }
  std::vector<Played> PlayedOn(const Copy& copy) const {
    std::vector<Played> played;
    for (const MessageLog::Entry& e : Of(copy, MSG_NOTE_ON)) {
      // Placed before the clock heard of a jump, the port drops it; and the stand-in's
      // record ends somewhere.
      if (fStandIns.back().HeldAt(e.time) || fStandIns.back().BeyondAt(e.time)) continue;
      Played p{false, 0, 0, e.step, e.time};
      double sixteenths = 0, frames = 0;
      p.rolling = fStandIns.back().SixteenthAt(e.time, &sixteenths, &frames);
      p.index = std::llround(sixteenths);
      p.offset = (sixteenths - double(p.index)) * frames;
      played.push_back(p);
    }
    return played;
  }
  // Every note-on sounds while the transport rolls, within `frames` of a sixteenth, on the
  // step that sixteenth falls on; from `first` on, each sixteenth once, except that the one
  // after a jump (at note-on `jumps[k]`) is `landings[k]`.
  static void ExpectEverySixteenthOnce(const std::vector<Played>& played, int64 first,
                                       const std::vector<std::pair<size_t, int64>>& jumps = {},
                                       double frames = 1.0) {
    int64 expected = first;
    size_t jump = 0;
    for (size_t i = 0; i < played.size(); i++) {
      SCOPED_TRACE("note-on " + std::to_string(i) + " at " + std::to_string(played[i].when));
      if (jump < jumps.size() && jumps[jump].first == i) expected = jumps[jump++].second;
      ASSERT_TRUE(played[i].rolling) << "sounds while the transport stands";
      EXPECT_LE(std::fabs(played[i].offset), frames) << "frames from sixteenth "
                                                     << played[i].index;
      EXPECT_EQ(played[i].index, expected);
      EXPECT_EQ(played[i].step, int16(((played[i].index % 16) + 16) % 16));
      expected = played[i].index + 1;
    }
  }

  std::list<TransportFeed> fFeeds;
  std::list<TransportStandIn> fStandIns;
};

// The follower's arithmetic at the tempos studios use, at three periods, against a master
// that publishes whole ticks (as most do) and one that publishes exact ones. The transport
// starts from the top: step 1 on bar 1 beat 1, and then every sixteenth once, to the frame.
TEST_F(FollowTest, EveryStepFallsOnItsSixteenthAtAnyTempoAndPeriod) {
  const double tempos[] = {60, 90, 100, 120, 125, 128, 140, 150, 174, 200};
  for (int32 period : {64, 256, 1024}) {
    for (double bpm : tempos) {
      for (bool whole : {true, false}) {
        SCOPED_TRACE(std::to_string(bpm) + " BPM, period " + std::to_string(period) +
                     (whole ? ", whole ticks" : ", exact ticks"));
        fLog.Clear();
        TransportStandIn::Settings settings;
        settings.period = period;
        settings.bpm = bpm;
        settings.wholeTicks = whole;
        Copy& copy = Follower(settings);
        const int64 start = After(settings);
        const int64 periods = start + int64(40 * 15.0 / bpm * 48000 / period) + 40;
        StandIn().At(start, Kind::kStart, 0);
        StandIn().Run(0, periods);
        RunUntil(StandIn().PeriodMoment(periods));
        const std::vector<Played> played = PlayedOn(copy);
        ASSERT_GE(played.size(), 30u);
        ExpectEverySixteenthOnce(played, 0);
        copy.timer->PostMessage(B_QUIT_REQUESTED);
        Settle();
      }
    }
  }
}

// Tempo changes in mid-bar, a sweep from 40 to 300 BPM, and jumps of the position: no step
// is lost or played twice, and the one after a jump is the sixteenth the new position falls
// on (also a jump to a point between two sixteenths). A step is placed one latency and up
// to a tick ahead of its sound, from the tempo then: where the master changes its tempo in
// between, the step lies off its sixteenth by what the change moved it (in the sweep, a
// change every four periods, up to a quarter of a millisecond).
TEST_F(FollowTest, TempoChangesSweepsAndJumpsLoseAndDoubleNoStep) {
  struct Case {
    const char* name;
    bool whole;
    double frames;  // how far from its sixteenth a step may lie
    std::vector<std::pair<int64, double>> tempos;  // period, BPM
    std::vector<std::pair<int64, double>> jumps;   // period, frame
  };
  std::vector<std::pair<int64, double>> sweep;
  for (int64 n = 20; n <= 620; n += 4) sweep.emplace_back(n, 40 + (300 - 40) * double(n - 20) / 600);
  const Case cases[] = {
      {"a change in mid-bar", true, 1.0, {{137, 97}, {301, 133.3}}, {}},
      {"a sweep from 40 to 300 BPM", true, 12.0, sweep, {}},
      {"a sweep with exact ticks", false, 12.0, sweep, {}},
      {"jumps", true, 1.0, {}, {{200, 40.5 * 6000}, {400, 7 * 6000}, {560, 123457}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fLog.Clear();
    TransportStandIn::Settings settings;
    settings.wholeTicks = c.whole;
    Copy& copy = Follower(settings);
    StandIn().At(After(settings), Kind::kStart, 0);
    for (const auto& tempo : c.tempos) StandIn().At(tempo.first, Kind::kTempo, tempo.second);
    for (const auto& jump : c.jumps) StandIn().At(jump.first, Kind::kLocate, jump.second);
    StandIn().Run(0, 700);
    RunUntil(StandIn().PeriodMoment(700));
    const std::vector<Played> played = PlayedOn(copy);
    ASSERT_GE(played.size(), 20u);
    // After each jump: the first sixteenth at or after the new position.
    std::vector<std::pair<size_t, int64>> landings;
    for (const auto& jump : c.jumps) {
      const bigtime_t at = StandIn().PeriodMoment(jump.first);
      for (size_t i = 0; i < played.size(); i++) {
        if (played[i].when < at) continue;
        landings.emplace_back(i, int64(std::ceil(jump.second / 6000 - 1e-9)));
        break;
      }
    }
    ExpectEverySixteenthOnce(played, 0, landings, c.frames);
    copy.timer->PostMessage(B_QUIT_REQUESTED);
    Settle();
  }
}

// Joining a transport that rolls already plays the step its position falls on next.
TEST_F(FollowTest, JoiningARollingTransportPlaysTheStepThePositionFallsOn) {
  TransportStandIn::Settings settings;
  fFeeds.emplace_back();
  TransportFeed& feed = fFeeds.back();
  fStandIns.emplace_back(&fTime, &feed, settings, system_time());
  StandIn().At(0, Kind::kStart, 37.4 * 6000);
  StandIn().Run(0, 400);
  RunUntil(StandIn().PeriodMoment(100));
  // The clock starts following a transport that has rolled for a while.
  Copy& copy = AddCopy("late");
  copy.timer->SetTransport(&feed);
  Boot(copy.timer, 2, 32);
  Post(copy.timer, MSG_SYNC, FIELD_DATA, SYNC_FOLLOW);
  Post(copy.timer, MSG_TICK);
  RunUntil(StandIn().PeriodMoment(400));
  const std::vector<Played> played = PlayedOn(copy);
  ASSERT_GE(played.size(), 5u);
  double sixteenths = 0, frames = 0;
  ASSERT_TRUE(StandIn().SixteenthAt(played[0].when - 5'000, &sixteenths, &frames));
  ExpectEverySixteenthOnce(played, int64(std::ceil(sixteenths)));
  EXPECT_EQ(Of(copy, MSG_START).size(), 1u);
}

// When the master goes, the steps go on at its last tempo exactly (110 BPM: 136,363.6 µs,
// not the 140 ms of whole ticks), on its grid, until the user turns the tempo knob.
TEST_F(FollowTest, WhenTheMasterGoesItsLastTempoIsKeptExactly) {
  TransportStandIn::Settings settings;
  settings.bpm = 110;
  Copy& copy = Follower(settings);
  StandIn().At(After(settings), Kind::kStart, 0);
  StandIn().At(300, Kind::kMasterGoes);
  StandIn().At(600, Kind::kStop);
  StandIn().Run(0, 900);
  RunUntil(StandIn().PeriodMoment(900));
  const std::vector<Played> played = PlayedOn(copy);
  std::vector<Played> rolled;
  for (const Played& p : played)
    if (p.rolling) rolled.push_back(p);
  ASSERT_GE(rolled.size(), 20u);
  ExpectEverySixteenthOnce(rolled, 0);
  // Stopped, the clock's own steps last exactly as long as the master's sixteenth.
  EXPECT_NEAR(copy.timer->Peek().steplength, 15e6 / 110, 1e-6);
  std::vector<bigtime_t> pulses;
  const bigtime_t stopped = StandIn().PeriodMoment(620);
  for (const MessageLog::Entry& e : fLog.Entries(copy.View()))
    if (e.what == MSG_PULSE && e.time > stopped) pulses.push_back(e.time);
  ASSERT_GE(pulses.size(), 10u);
  for (size_t i = 1; i < pulses.size(); i++)
    EXPECT_NEAR(double(pulses[i] - pulses[0]), double(i) * 15e6 / 110, 0.5);
  // The knob takes over.
  Post(copy.timer, MSG_TEMPO, FIELD_DATA, 32);
  RunUntil(system_time() + 20'000);
  EXPECT_EQ(copy.timer->Peek().steplength, 230'000);
}

// A master that publishes nonsense is not followed: the steps go on at its last good tempo
// on its grid, and the output hears of each kind of nonsense once, when it begins.
TEST_F(FollowTest, AMasterPublishingNonsenseIsIgnoredAndTheStepsGoOn) {
  TransportStandIn::Settings settings;
  settings.bpm = 125;
  Copy& copy = Follower(settings);
  StandIn().At(After(settings), Kind::kStart, 0);
  // bar 0, tick = ticks per beat, beats per bar 0, tempo 0, tempo NaN, each for a while.
  for (int32 kind = 1; kind <= 5; kind++) {
    StandIn().At(40 + 80 * kind, Kind::kNonsense, kind);
    StandIn().At(40 + 80 * kind + 50, Kind::kSense);
  }
  StandIn().Run(0, 600);
  RunUntil(StandIn().PeriodMoment(600));
  ExpectEverySixteenthOnce(PlayedOn(copy), 0);
  std::vector<int32> faults;
  for (const MessageLog::Entry& e : Of(copy, MSG_TRANSPORT_FAULT)) faults.push_back(e.data);
  EXPECT_EQ(faults, (std::vector<int32>{TRANSPORT_FAULT_BAR, TRANSPORT_FAULT_TICK,
                                        TRANSPORT_FAULT_METER, TRANSPORT_FAULT_TEMPO,
                                        TRANSPORT_FAULT_TEMPO}));
}

// Leading: Start/Stop asks for a start from the top, the held start rolls from frame 0 at
// bar 1 beat 1, and step 1 sounds on that frame.
TEST_F(FollowTest, LeadingStartsStepOneOnTheTransportsFirstFrame) {
  TransportStandIn::Settings settings;
  settings.bpm = 15000.0 / 230;  // the clock's own tempo, 32
  Copy& copy = Follower(settings, SYNC_LEAD);
  // The output's port starts the transport from the top in the period after the request.
  const int64 start = After(settings);
  StandIn().At(start + 4, Kind::kStart, 0);
  StandIn().Run(0, 700);
  RunUntil(StandIn().PeriodMoment(start));
  Post(copy.timer, MSG_START);
  RunUntil(StandIn().PeriodMoment(start + 3));
  std::vector<std::string> requests;
  for (const MessageLog::Entry& e : Of(copy, MSG_TRANSPORT)) requests.push_back(e.Describe(false));
  EXPECT_EQ(requests, (std::vector<std::string>{"trns data=2"}));
  RunUntil(StandIn().PeriodMoment(700));
  const std::vector<Played> played = PlayedOn(copy);
  ASSERT_GE(played.size(), 10u);
  ExpectEverySixteenthOnce(played, 0);
}

}  // namespace
