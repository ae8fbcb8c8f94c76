// Where notes land in frames when media time counts a JACK server's frames: a private dummy
// server per case, the published endpoint connected to a recording client.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <atomic>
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

// A private server with the published endpoint connected to a recording client.
class Rig {
public:
  Rig(int rate, int period) : fServer(rate, period) {}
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

  uint64 Late() const { return fBackend.TotalLate(); }
  uint64 Lost() const { return fBackend.TotalLost(); }
  uint32 OpenedPeriod() const { return fRecorder.BufferSize(); }

private:
  JackServer fServer;
  JackMidiBackend fBackend;
  JackRecorder fRecorder{"recorder"};
  BMidiLocalProducer* fProducer = nullptr;
};

// Every tick's note lands on its own frame: consecutive ticks exactly the frames of 10 ms
// apart at every period, and at 22,050 Hz (220.5 frames) on the nearest frame of the
// exact time. Each note is sent 20 ms ahead of its tick, stamped with the tick's moment, so
// that what is measured is the placement, not this machine's scheduling.
TEST(JackFrameTiming, TicksAreExactFramesApartAtEveryPeriodAndRate) {
  struct Case {
    int rate, period;
  };
  const Case cases[] = {{44100, 64},  {44100, 256}, {44100, 1024}, {44100, 2048},
                        {48000, 64},  {48000, 256}, {48000, 1024}, {48000, 2048},
                        {22050, 256}};
  constexpr int kTicks = 200;
  for (const Case& c : cases) {
    for (int take = 1;; take++) {
      SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.period) + " frames");
      Rig rig(c.rate, c.period);
      ASSERT_TRUE(rig.Open());
      ASSERT_EQ(rig.OpenedPeriod(), uint32(c.period));
      Staller watcher;  // never stalls: counts the server's xruns
      ASSERT_TRUE(watcher.Open());

      int32 base = 0;
      const bigtime_t first = media_time(&base) + 100'000;
      std::thread ticker([&] {
        for (int tick = 0; tick < kTicks; tick++) {
          bigtime_t moment = first + tick * kTick;
          bigtime_t wake = moment - 20'000;
          snooze_until_media(&wake, &base);
          set_logical_time(moment);
          rig.Send(tick);
        }
      });
      ticker.join();
      std::vector<Arrival> arrivals = rig.Arrivals(kTicks);
      // A server that dropped a cycle on this busy machine (the recorder skipped, its events
      // gone) says nothing about placement: take it again.
      if (watcher.XRuns() > 0 && take < 3) continue;
      EXPECT_EQ(rig.Lost(), 0u);
      ASSERT_EQ(arrivals.size(), size_t(kTicks));
      EXPECT_EQ(rig.Late(), 0u);
      const int64 firstFrame = MediaTimeSource::FrameAt(first, c.rate);
      for (int tick = 0; tick < kTicks; tick++) {
        ASSERT_EQ(arrivals[size_t(tick)].tick, tick);
        const int64 expected = MediaTimeSource::FrameAt(first + tick * kTick, c.rate) - firstFrame;
        ASSERT_EQ(arrivals[size_t(tick)].frame - arrivals[0].frame, expected) << "tick " << tick;
        if (c.rate % 100 == 0) {
          ASSERT_EQ(expected, int64(tick) * (c.rate / 100));
        }
      }
      break;
    }
  }
}

// A clock ticking on media time (snooze_until_media, as the step clock does) through a
// callback that runs late, an xrun and a period change from 256 to 1024 frames: every note
// arrives once, in order; each one not counted late lies on the grid of the first, moved
// only by the longer latency after the period change; and exactly the notes off the grid
// are counted late.
TEST(JackFrameTiming, LateCallbackXrunAndPeriodChangeLoseDoubleAndMoveNothing) {
  Rig rig(48000, 256);
  ASSERT_TRUE(rig.Open());
  Staller staller;
  ASSERT_TRUE(staller.Open());

  constexpr int kTicks = 400;
  int32 base = 0;
  bigtime_t next = media_time(&base) + 100'000;
  std::thread ticker([&] {
    for (int tick = 0; tick < kTicks; tick++) {
      snooze_until_media(&next, &base);
      rig.Send(tick);
      if (tick == 100) staller.StallOnce(3'000);   // late, within the period
      if (tick == 200) staller.StallOnce(60'000);  // well past it: an xrun
      if (tick == 300) staller.SetPeriod(1024);
      next += kTick;
    }
  });
  ticker.join();
  std::vector<Arrival> arrivals = rig.Arrivals(kTicks);
  ASSERT_EQ(arrivals.size(), size_t(kTicks));
  EXPECT_GE(staller.XRuns(), 1);

  const int64 longer = 1024 - 256;  // the latency grows by the period's growth
  int offGrid = 0;
  int64 lastShift = 0;
  for (int tick = 0; tick < kTicks; tick++) {
    ASSERT_EQ(arrivals[size_t(tick)].tick, tick) << "doubled or lost";
    if (tick > 0) {
      ASSERT_GT(arrivals[size_t(tick)].frame, arrivals[size_t(tick) - 1].frame);
    }
    const int64 shift = arrivals[size_t(tick)].frame - arrivals[0].frame - int64(tick) * 480;
    if (shift != 0 && shift != longer) {
      offGrid++;
      continue;
    }
    EXPECT_GE(shift, lastShift) << "tick " << tick;
    lastShift = shift;
  }
  EXPECT_EQ(lastShift, longer);
  EXPECT_EQ(uint64(offGrid), rig.Late());
}

}  // namespace

namespace {

// A note stamped in a media time base that has since been replaced (sent in the moment the
// server was joined) lies, in the new base, far from anything sent "at once": the port and
// the synthesizer send it at once and count it late instead of holding back what follows.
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
  set_logical_time(now);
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
