// Where notes land in frames when media time counts a JACK server's frames: a private dummy
// server per case, the published endpoint connected to a recording client.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/MediaTimeSource.h"
#include "platform/midi/FluidSynthBackend.h"
#include "platform/midi/JackMidiBackend.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/MidiConsumer.h"
#include "platform/midi/MidiLocalProducer.h"
#include "platform/midi/MidiRoster.h"
#include "platform/midi/JackProbe.h"
#include "harness/Eventually.h"
#include "harness/JackRecorder.h"
#include "harness/JackServer.h"

namespace {

constexpr bigtime_t kTick = 10'000;

// A JACK client that can stall one of its process callbacks, and counts the server's xruns.
class Staller {
public:
  ~Staller() {
    if (fClient != nullptr) {
      jack_deactivate(fClient);
      jack_client_close(fClient);
    }
  }
  bool Open() {
    jack_status_t status;
    fClient = jack_client_open("staller", JackNoStartServer, &status);
    if (fClient == nullptr) return false;
    jack_set_process_callback(fClient, Process, this);
    jack_set_xrun_callback(fClient, XRun, this);
    return jack_activate(fClient) == 0;
  }
  void StallOnce(useconds_t span) { fStall.store(span); }
  bool SetPeriod(jack_nframes_t frames) { return jack_set_buffer_size(fClient, frames) == 0; }
  int XRuns() const { return fXRuns.load(); }

private:
  static int Process(jack_nframes_t, void* data) {
    auto* self = static_cast<Staller*>(data);
    if (useconds_t span = self->fStall.exchange(0)) usleep(span);
    return 0;
  }
  static int XRun(void* data) {
    static_cast<Staller*>(data)->fXRuns.fetch_add(1);
    return 0;
  }
  jack_client_t* fClient = nullptr;
  std::atomic<useconds_t> fStall{0};
  std::atomic<int> fXRuns{0};
};

// The note-ons that arrived, by the tick numbers they carry (note + 128 × (velocity - 1)).
struct Arrival {
  int tick;
  int64 frame;
};

// A private server with the published endpoint connected to a recording client. The server
// is synchronous: an asynchronous one on a busy machine goes on without a client that is
// late, which then takes the next cycle's frame time for its own, so that the port and the
// recorder, each late in other cycles, would name different frames for one event.
class Rig {
public:
  Rig(int rate, int period) : fServer(rate, period, JackServer::Mode::kSynchronous) {}
  ~Rig() {
    if (fProducer != nullptr) fProducer->Release();
    fRecorder.Close();
    MidiBackend::Install(nullptr);
  }

  // True once the endpoint is connected and media time counts the server's frames.
  bool Open() {
    MidiBackend::Install(&fBackend);
    if (!fServer.Start() || !fRecorder.Open()) return false;
    fProducer = new BMidiLocalProducer(("Q # " + std::to_string(getpid()) + " output").c_str());
    if (fProducer->Register() != 0) return false;
    int32 id = 0;
    bool connected = false;
    while (BMidiConsumer* consumer = BMidiRoster::MidiRoster()->NextConsumer(&id)) {
      if (fRecorder.PortName() == consumer->Name()) connected = fProducer->Connect(consumer) == 0;
      consumer->Release();
    }
    const int32 rate = int32(fRecorder.SampleRate());
    Eventually([&] { return MediaTimeSource::Current()->Rate() == rate; }, 2000);
    usleep(50'000);  // the connection settles into the graph
    return connected && MediaTimeSource::Current()->Rate() == rate;
  }

  // A note-on that carries its tick's number (note + 128 × (velocity - 1)), at the calling
  // thread's logical time.
  void Send(int tick) { fProducer->SprayNoteOn(1, uint8(tick % 128), uint8(1 + tick / 128)); }

  std::vector<Arrival> Arrivals(size_t count) {
    fRecorder.WaitFor(count, 5'000'000);
    usleep(100'000);  // nothing more comes
    std::vector<Arrival> arrivals;
    for (const JackRecorder::Event& event : fRecorder.Events())
      if ((event.bytes[0] & 0xf0) == 0x90)
        arrivals.push_back({event.bytes[1] + 128 * (event.bytes[2] - 1), int64(event.frame)});
    return arrivals;
  }

  std::vector<JackRecorder::Gap> Gaps() const { return fRecorder.Gaps(); }
  uint64 Late() const { return fBackend.TotalLate(); }
  uint64 Lost() const { return fBackend.TotalLost(); }
  uint32 OpenedPeriod() const { return fRecorder.BufferSize(); }

private:
  JackServer fServer;
  JackMidiBackend fBackend;
  JackRecorder fRecorder{"recorder"};
  BMidiLocalProducer* fProducer = nullptr;
};

// How far ahead of its tick each note is sent, stamped with the tick's moment: where a note
// lands is then the port's and the server's doing, not a matter of when this machine woke
// the sending thread. Well inside the second ahead that the port holds a note.
constexpr bigtime_t kAhead = 200'000;

// Sends `ticks` notes 10 ms apart from the moment `first` (media time), each kAhead before
// its moment; `before(tick)` runs just before a tick's note is sent.
void Tick(Rig& rig, bigtime_t first, int ticks, const std::function<void(int)>& before = {}) {
  std::thread ticker([&] {
    int32 base = 0;
    media_time(&base);
    for (int tick = 0; tick < ticks; tick++) {
      const bigtime_t moment = first + tick * kTick;
      bigtime_t wake = moment - kAhead;
      snooze_until_media(&wake, &base);
      if (before) before(tick);
      set_logical_time(moment);
      rig.Send(tick);
    }
  });
  ticker.join();
}

// What arrived of `ticks` notes, checked against what the port promises whatever the
// server does on a busy machine, where an xrun may skip some clients' cycles (the port's:
// what was due then goes out late, on the first frame of its next cycle, counted late; the
// recorder's: what the port sent then is gone):
//  - no note doubled or out of order, and no frame earlier than the one before;
//  - a note that did not arrive was due where the recorder missed frames;
//  - each note lies on its grid frame, `grid(tick)` frames after tick 0's, moved by one of
//    `shifts` in their order (a later note never by an earlier one), or it was counted
//    late: exactly those off the grid were, when every note arrived; most lie on the grid.
// The grid's tick 0 is the earliest frame the notes give it (a late note only lies later).
// A late note that happens to lie on a later shift before a note of an earlier one is off
// the grid. Returns the last shift seen on the grid.
int64 ExpectPlacement(const Rig& rig, const std::vector<Arrival>& arrivals, int ticks,
                      const std::function<int64(int)>& grid, const std::vector<int64>& shifts) {
  const std::vector<JackRecorder::Gap> gaps = rig.Gaps();
  // Some of the recorder's missed frames between `from` and `to`?
  auto missedBetween = [&](int64 from, int64 to) {
    for (const JackRecorder::Gap& gap : gaps)
      if (int64(gap.from) <= to && int64(gap.to) > from) return true;
    return false;
  };
  int64 zero = INT64_MAX;
  for (const Arrival& arrival : arrivals)
    zero = std::min(zero, arrival.frame - grid(arrival.tick));
  // Which of `shifts` each note lies on (-1: none), and the last note on each.
  std::vector<int> on(arrivals.size(), -1);
  std::vector<size_t> lastOn(shifts.size(), 0);
  for (size_t i = 0; i < arrivals.size(); i++) {
    const int64 shift = arrivals[i].frame - zero - grid(arrivals[i].tick);
    auto found = std::find(shifts.begin(), shifts.end(), shift);
    if (found == shifts.end()) continue;
    on[i] = int(found - shifts.begin());
    lastOn[size_t(on[i])] = i;
  }
  int missing = 0;
  int offGrid = 0;
  int64 lastShift = shifts.front();
  for (size_t i = 0; i <= arrivals.size(); i++) {
    const int previous = i == 0 ? -1 : arrivals[i - 1].tick;
    const int tick = i == arrivals.size() ? ticks : arrivals[i].tick;
    EXPECT_GT(tick, previous) << "doubled or out of order";
    if (tick > previous + 1) {
      missing += tick - previous - 1;
      EXPECT_TRUE(missedBetween(i == 0 ? INT64_MIN : arrivals[i - 1].frame,
                                i == arrivals.size() ? INT64_MAX : arrivals[i].frame))
          << "ticks " << previous + 1 << " to " << tick - 1 << " lost";
    }
    if (i == arrivals.size()) break;
    if (i > 0) {
      EXPECT_GE(arrivals[i].frame, arrivals[i - 1].frame) << "tick " << tick;
    }
    bool onGrid = on[i] >= 0;
    for (int earlier = 0; onGrid && earlier < on[i]; earlier++)
      onGrid = lastOn[size_t(earlier)] < i;
    if (!onGrid) {
      offGrid++;
      continue;
    }
    lastShift = shifts[size_t(on[i])];
  }
  if (missing == 0) {
    EXPECT_EQ(uint64(offGrid), rig.Late());
  } else {
    EXPECT_GE(rig.Late(), uint64(offGrid));
    EXPECT_LE(rig.Late(), uint64(offGrid + missing));
  }
  EXPECT_LT(offGrid + missing, ticks / 2);
  EXPECT_EQ(rig.Lost(), 0u);
  return lastShift;
}

// Every tick's note lands on its own frame: consecutive ticks exactly the frames of 10 ms
// apart at every period, and at 22,050 Hz (220.5 frames) on the nearest frame of the
// exact time (unless the server's xruns made it late, counted so).
TEST(JackFrameTiming, TicksAreExactFramesApartAtEveryPeriodAndRate) {
  struct Case {
    int rate, period;
  };
  const Case cases[] = {{44100, 64},  {44100, 256}, {44100, 1024}, {44100, 2048},
                        {48000, 64},  {48000, 256}, {48000, 1024}, {48000, 2048},
                        {22050, 256}};
  constexpr int kTicks = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.period) + " frames");
    Rig rig(c.rate, c.period);
    ASSERT_TRUE(rig.Open());
    ASSERT_EQ(rig.OpenedPeriod(), uint32(c.period));

    const bigtime_t first = media_time() + kAhead + 100'000;
    Tick(rig, first, kTicks);
    const int64 firstFrame = MediaTimeSource::FrameAt(first, c.rate);
    auto grid = [&](int tick) {
      return MediaTimeSource::FrameAt(first + tick * kTick, c.rate) - firstFrame;
    };
    if (c.rate % 100 == 0) {
      for (int tick = 0; tick < kTicks; tick++)
        ASSERT_EQ(grid(tick), int64(tick) * (c.rate / 100));
    }
    ExpectPlacement(rig, rig.Arrivals(kTicks), kTicks, grid, {0});
  }
}

// Notes on a grid of media time through a callback that runs late, an xrun and a period
// change from 256 to 1024 frames: every note arrives once, in order (a note the port took
// late lies on its period's first frame, where others taken late in the same period lie
// too); each one not counted late lies on the grid, moved only by the longer latency after
// the period change; and exactly the notes off the grid are counted late.
TEST(JackFrameTiming, LateCallbackXrunAndPeriodChangeLoseDoubleAndMoveNothing) {
  Rig rig(48000, 256);
  ASSERT_TRUE(rig.Open());
  Staller staller;
  ASSERT_TRUE(staller.Open());

  constexpr int kTicks = 400;
  Tick(rig, media_time() + kAhead + 100'000, kTicks, [&](int tick) {
    if (tick == 100) staller.StallOnce(3'000);   // late, within the period
    if (tick == 200) staller.StallOnce(60'000);  // well past it: an xrun
    if (tick == 300) staller.SetPeriod(1024);
  });
  EXPECT_GE(staller.XRuns(), 1);
  const int64 longer = 1024 - 256;  // the latency grows by the period's growth
  EXPECT_EQ(ExpectPlacement(rig, rig.Arrivals(kTicks), kTicks,
                            [](int tick) { return int64(tick) * 480; }, {0, longer}),
            longer);
}

}  // namespace

namespace {

// A note stamped in a media time base that has since been replaced (sent in the moment the
// server was joined) lies, in the new base, far from anything sent "at once": the port and
// the synthesizer send it at once and count it late instead of holding back what follows
// (a note due a little later, so that it is not late itself, however late this thread).
TEST(JackFrameTiming, AMomentOfAReplacedBaseGoesOutAtOnceCountedLate) {
  Rig rig(48000, 256);
  ASSERT_TRUE(rig.Open());
  FluidSynthBackend synth(FluidSynthBackend::Mode::kRealTime);
  synth.Start();
  ASSERT_TRUE(synth.WaitUntilLoaded(30'000'000));
  Eventually([&] { return synth.Latency() != 0; }, 2000);
  const uint64 synthLate = synth.Late();

  const bigtime_t now = media_time();
  set_logical_time(now + 3'600'000'000);
  rig.Send(0);
  set_logical_time(now + kAhead);
  rig.Send(1);
  clear_logical_time();
  MidiEvent on;
  on.kind = MidiEvent::kNoteOn;
  on.channel = 1;
  on.data1 = 60;
  on.data2 = 100;
  on.when = now + 3'600'000'000;
  synth.Send(on);

  std::vector<Arrival> arrivals = rig.Arrivals(2);
  ASSERT_EQ(arrivals.size(), 2u);
  EXPECT_EQ(arrivals[0].tick, 0);
  EXPECT_EQ(arrivals[1].tick, 1);
  EXPECT_EQ(rig.Late(), 1u);
  Eventually([&] { return synth.Late() != synthLate; }, 2000);
  EXPECT_EQ(synth.Late(), synthLate + 1);
}

}  // namespace
