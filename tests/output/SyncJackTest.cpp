// Keeping time with other programs on a real JACK server (private to the test): the MIDI
// clock at the output port, following a transport a test client drives, and leading it
// for a test client that reads it.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "codes/MessageCodes.h"
#include "clock/TTimer.h"
#include "output/TOutput.h"
#include "platform/midi/JackMidiBackend.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/MidiLocalProducer.h"
#include "platform/midi/SynthBackend.h"
#include "harness/midi/RecordingSynth.h"
#include "harness/JackRecorder.h"
#include "harness/JackServer.h"
#include "harness/JackTransportDriver.h"
#include "harness/QmidiarpPeer.h"

namespace {

using Event = JackRecorder::Event;
using Cycle = JackTransportDriver::Cycle;

bool IsNoteOn(const Event& e) { return (e.bytes[0] & 0xf0) == 0x90; }
bool IsNoteOff(const Event& e) { return (e.bytes[0] & 0xf0) == 0x80; }

class SyncJackTest : public ::testing::Test {
protected:
  void SetUp() override { SynthBackend::Install(&synth); }
  void TearDown() override {
    if (timer != nullptr) timer->PostMessage(B_QUIT_REQUESTED);
    usleep(100'000);
    if (output != nullptr) output->PostMessage(B_QUIT_REQUESTED);
    usleep(100'000);
    timer = nullptr;
    output = nullptr;
    driver.reset();
    recorder.reset();
    server.reset();
    SynthBackend::Install(nullptr);
  }

  // A server, the recorder and the transport driver, and the clock and the note output
  // with row A on the output port, each step k playing note 60 + k.
  void Start(int rate, int period, int32 tempo, int32 mode, int16 laststep, int32 sync) {
    server = std::make_unique<JackServer>(rate, period);
    ASSERT_TRUE(server->Start());
    recorder = std::make_unique<JackRecorder>("recorder");
    driver = std::make_unique<JackTransportDriver>("transport");
    ASSERT_TRUE(recorder->Open());
    ASSERT_TRUE(driver->Open());
    const std::string title = "Q # " + std::to_string(getpid());
    output = new TOutput(nullptr, title.c_str());
    timer = new TTimer(nullptr, output, tempo, 64);
    output->SetTarget(timer);
    timer->SetTransport(output->Producer()->Transport());
    for (int16 step = 0; step < 16; step++) {
      BMessage volume(MSG_VOLUME);
      volume.AddInt16(FIELD_ROW, 1);
      volume.AddInt16(FIELD_STEP, step);
      volume.AddInt32(FIELD_DATA, 60 + step);
      output->PostMessage(&volume);
    }
    output->PostMessage(MSG_MOUSE_UP);
    BMessage inst(MSG_INSTRUMENT);
    inst.AddInt16(FIELD_ROW, 1);
    inst.AddInt16(FIELD_INST, -127);
    output->PostMessage(&inst);
    BMessage connect(MSG_MIDI_OUT);
    connect.AddString(FIELD_NAME, recorder->PortName().c_str());
    output->PostMessage(&connect);
    Post(MSG_TEMPO, tempo);
    Post(MSG_DUTY, 64);
    Post(MSG_SELECT, mode);
    BMessage lamp(MSG_LAMP);
    lamp.AddInt16(FIELD_STEP, laststep);
    timer->PostMessage(&lamp);
    Post(MSG_SYNC, sync);
    timer->PostMessage(MSG_TICK);
    usleep(300'000);  // the connection joins the graph
  }
  void Post(uint32 what, int32 data) {
    BMessage message(what);
    message.AddInt32(FIELD_DATA, data);
    timer->PostMessage(&message);
  }
  static std::vector<Event> Only(const std::vector<Event>& events, bool (*keep)(const Event&)) {
    std::vector<Event> kept;
    for (const Event& e : events)
      if (keep(e)) kept.push_back(e);
    return kept;
  }

  RecordingSynth synth;
  std::unique_ptr<JackServer> server;
  std::unique_ptr<JackRecorder> recorder;
  std::unique_ptr<JackTransportDriver> driver;
  TOutput* output = nullptr;
  TTimer* timer = nullptr;
};

TEST_F(SyncJackTest, MidiClockAtThePortKeepsSixClocksPerStepToTheFrame) {
  struct Case {
    int rate, period;
    int32 tempo;
  };
  // Steps of 230 ms, 130 ms (5733 frames at 44.1 kHz: not a multiple of 6) and 30 ms.
  const Case cases[] = {{48000, 256, 32}, {44100, 256, 60}, {48000, 1024, 254}};
  for (const Case& c : cases) {
    SCOPED_TRACE("rate " + std::to_string(c.rate) + " period " + std::to_string(c.period) +
                 " tempo " + std::to_string(c.tempo));
    ASSERT_NO_FATAL_FAILURE(Start(c.rate, c.period, c.tempo, 2, 3, SYNC_MIDI_CLOCK));
    auto* jack = static_cast<JackMidiBackend*>(MidiBackend::Current());
    const uint64 lateBefore = jack->TotalLate();
    timer->PostMessage(MSG_START);
    usleep(1'300'000);
    timer->PostMessage(MSG_START);  // the run ends at its last step
    usleep(800'000);

    const std::vector<Event> events = recorder->Events();
    const double stepFrames = (750 / (c.tempo + 2) + 1) * 0.01 * c.rate;
    size_t start = events.size(), stop = events.size();
    for (size_t i = 0; i < events.size(); i++) {
      if (events[i].bytes[0] == 0xfa && start == events.size()) start = i;
      if (events[i].bytes[0] == 0xfc) stop = i;
    }
    ASSERT_LT(start, events.size());
    ASSERT_LT(stop, events.size());
    // Clocks run before the start, so a receiver can lock on.
    EXPECT_GE(start, 3u);
    EXPECT_EQ(events[start - 1].bytes[0], 0xf8);
    // Start comes just before the run's first clock and note-on, on their frame; Stop after
    // the run's last note-off.
    ASSERT_LT(start + 2, events.size());
    EXPECT_EQ(events[start + 1].bytes[0], 0xf8);
    EXPECT_TRUE(IsNoteOn(events[start + 2]));
    EXPECT_EQ(events[start + 1].frame, events[start].frame);
    EXPECT_EQ(events[start + 2].frame, events[start].frame);
    size_t lastOff = 0, notes = 0, clocks = 0;
    // From the last clock before the start: the run goes on at the running clock's spacing.
    std::vector<uint32> clockFrames{events[start - 1].frame};
    for (size_t i = start; i < stop; i++) {
      if (IsNoteOff(events[i])) lastOff = i;
      if (IsNoteOn(events[i])) {
        notes++;
        // Every step's note-on falls on its first clock.
        EXPECT_EQ(events[i - 1].bytes[0], 0xf8);
        EXPECT_EQ(events[i - 1].frame, events[i].frame);
      }
      if (events[i].bytes[0] == 0xf8) {
        clocks++;
        clockFrames.push_back(events[i].frame);
      }
    }
    EXPECT_GT(lastOff, start);
    EXPECT_GE(events[stop].frame, events[lastOff].frame);
    EXPECT_GE(notes, 4u);
    EXPECT_EQ(clocks, 6 * notes);
    // Each spacing lies within a frame of a sixth of the step. The port's mapping of
    // system time onto frames may step by a frame as it settles after the server starts
    // (moving every event alike), and an event the machine delivers too late for its
    // frame (the port counts those) spoils the spacings around it: one spacing in a run
    // may be off by up to two frames, and two more for each late event.
    int worse = 0;
    double worst = 0;
    for (size_t i = 1; i < clockFrames.size(); i++) {
      const double error = std::fabs(double(clockFrames[i] - clockFrames[i - 1]) - stepFrames / 6);
      if (error > 1.0) worse++;
      worst = std::max(worst, error);
    }
    const uint64 late = jack->TotalLate() - lateBefore;
    EXPECT_LE(worse, 1 + int(2 * late)) << "of " << clockFrames.size() << " clock spacings, "
                                        << late << " late";
    if (late == 0) {
      EXPECT_LE(worst, 2.0) << "ideal " << stepFrames / 6 << " frames";
    }
    TearDown();
    SetUp();
  }
}

// Where a note-on sounded on a transport this test's driver leads: the sixteenth nearest
// by the driver's exact reckoning, and how many frames from it.
struct OnTransport {
  bool rolling = false;
  int64 index = 0;
  double offset = 0;
};
OnTransport Placed(const std::vector<Cycle>& cycles, uint32 frame, double ownSixteenth) {
  OnTransport placed;
  double beats = 0, bpm = 0;
  int64 transportFrame = 0;
  double sixteenths = 0, frames = ownSixteenth;
  if (JackTransportDriver::BeatsAt(cycles, 256, 48000, frame, &beats, &bpm)) {
    sixteenths = beats * 4;
    frames = 48000 * 15.0 / bpm;
  } else if (ownSixteenth > 0 &&
             JackTransportDriver::TransportFrameAt(cycles, 256, frame, &transportFrame)) {
    sixteenths = double(transportFrame) / ownSixteenth;
  } else {
    return placed;
  }
  placed.rolling = true;
  placed.index = std::llround(sixteenths);
  placed.offset = (sixteenths - double(placed.index)) * frames;
  return placed;
}

// Following a master as masters reckon, publishing whole ticks: started from the top, its
// tempo changed from 120 to 97 BPM in mid-bar, its position moved to the middle of
// sixteenth 40, and stopped between two sixteenths. Step 1 sounds on bar 1 beat 1; then
// every sixteenth once, on its frame, with the step it falls on; after the jump the first is
// sixteenth 41; none sounds after the stop. Without a master the sixteenths are the
// clock's own 230 ms steps, counted from frame 0. On a loaded machine a note the port had
// to place late (it counts them) may spoil its place and its neighbour's.
TEST_F(SyncJackTest, FollowingAMasterFromTheTopThroughATempoChangeAndAJump) {
  struct Case {
    bool master;
    const char* name;
  };
  const Case cases[] = {{true, "a master publishing whole ticks"}, {false, "no master"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Start(48000, 256, 32, 2, 15, SYNC_FOLLOW));
    auto* jack = static_cast<JackMidiBackend*>(MidiBackend::Current());
    const uint64 lateBefore = jack->TotalLate();
    if (c.master) {
      ASSERT_TRUE(driver->Lead(120, true));
    }
    driver->Locate(0);
    usleep(100'000);
    driver->Start();
    usleep(1'000'000);
    const size_t changed = driver->Cycles().size();
    if (c.master) driver->SetTempo(97);
    usleep(1'000'000);
    // The middle of sixteenth 40, where the master reckons afresh from the frame.
    const double sixteenth = c.master ? 48000 * 15.0 / 97 : 0.230 * 48000;
    driver->Locate(uint32(std::lround(40.5 * sixteenth)));
    const size_t jumped = driver->Cycles().size();
    usleep(uint32(sixteenth / 48000 * 3.25e6));
    driver->Stop();
    usleep(500'000);

    const std::vector<Event> notes = Only(recorder->Events(), IsNoteOn);
    const std::vector<Event> offs = Only(recorder->Events(), IsNoteOff);
    const std::vector<Cycle> cycles = driver->Cycles();
    const uint64 late = jack->TotalLate() - lateBefore;
    ASSERT_GE(notes.size(), 10u);
    ASSERT_GT(cycles.size(), jumped);
    // Moments just after the change were placed one latency and up to a tick ahead, at the
    // tempo before it.
    const uint32 changeFrame = cycles[changed].start;
    const uint32 jumpFrame = cycles[jumped].start;
    std::vector<std::string> wrong;
    int64 expected = 0;
    bool landed = false;
    for (size_t i = 0; i < notes.size(); i++) {
      const OnTransport at = Placed(cycles, notes[i].frame, c.master ? 0 : 0.230 * 48000);
      const std::string where = "note-on " + std::to_string(i) + " at " +
                                std::to_string(notes[i].frame) + ": ";
      if (!at.rolling) {
        wrong.push_back(where + "sounds while the transport stands");
        continue;
      }
      if (!landed && notes[i].frame > jumpFrame) {
        landed = true;
        expected = 41;
      }
      if (at.index != expected)
        wrong.push_back(where + "sixteenth " + std::to_string(at.index) + ", expected " +
                        std::to_string(expected));
      if (notes[i].bytes[1] != 60 + at.index % 16)
        wrong.push_back(where + "note " + std::to_string(notes[i].bytes[1]) + " on sixteenth " +
                        std::to_string(at.index));
      const bool afterChange = notes[i].frame >= changeFrame && notes[i].frame < changeFrame + 2000;
      if (std::fabs(at.offset) > 1.0 && !afterChange)
        wrong.push_back(where + std::to_string(at.offset) + " frames off");
      expected = at.index + 1;
    }
    EXPECT_TRUE(landed);
    EXPECT_LE(wrong.size(), 2 * late) << late << " late; first: " << (wrong.empty() ? "" : wrong[0]);
    // The stop ends the run with the step sounding: its note ends, and none follows.
    const Cycle* last = nullptr;
    for (const Cycle& cycle : cycles)
      if (cycle.rolling) last = &cycle;
    ASSERT_NE(last, nullptr);
    EXPECT_LT(notes.back().frame, last->start + 256);
    ASSERT_FALSE(offs.empty());
    EXPECT_GT(offs.back().frame, notes.back().frame);
    TearDown();
    SetUp();
  }
}

// Leading, as a follower sees it: every start from the instrument is a plain start from the
// top. The transport waits starting at bar 1 beat 1 (from its first starting period on:
// there is no bar 0), rolls from frame 0 there, and step 1 sounds on that frame; bar, beat
// and tick advance with the steps at the instrument's tempo. Beside another master the
// instrument follows that master's tempo, and leads from the first start after it has gone.
TEST_F(SyncJackTest, LeadingEveryStartIsAPlainStartFromTheTop) {
  struct Case {
    bool otherMaster;
    const char* name;
  };
  const Case cases[] = {{false, "as the timebase master"}, {true, "beside another master"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Start(48000, 256, 32, 1, 7, SYNC_OFF));
    if (c.otherMaster) {
      ASSERT_TRUE(driver->Lead(100));
    }
    Post(MSG_SYNC, SYNC_LEAD);
    usleep(100'000);
    std::vector<size_t> runs;
    for (int run = 0; run < 2; run++) {
      if (run == 1 && c.otherMaster) {
        driver->Release();
        usleep(100'000);
      }
      runs.push_back(driver->Cycles().size());
      timer->PostMessage(MSG_START);
      usleep(8 * 230'000 + 700'000);
    }
    runs.push_back(driver->Cycles().size());

    const std::vector<Event> notes = Only(recorder->Events(), IsNoteOn);
    const std::vector<Cycle> cycles = driver->Cycles();
    ASSERT_EQ(notes.size(), 16u);
    for (int run = 0; run < 2; run++) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      const bool ours = !(c.otherMaster && run == 0);
      const double bpm = ours ? 15000.0 / 230.0 : 100;
      const double sixteenthFrames = 48000 * 15.0 / bpm;
      // The run's periods: none in bar 0, the first starting and the first rolling one at
      // bar 1 beat 1 tick 0, frame 0; the run's first note on the first rolling frame.
      const Cycle* firstStarting = nullptr;
      const Cycle* firstRolling = nullptr;
      for (size_t k = runs[run]; k < runs[run + 1]; k++) {
        const Cycle& cycle = cycles[k];
        if (!cycle.rolling && !cycle.starting) continue;
        // The first starting period after another program's jump shows what that program
        // asked for: a frame, with no bar and beat yet.
        if (!ours && cycle.starting && !cycle.bbt) continue;
        EXPECT_TRUE(cycle.bbt);
        EXPECT_GE(cycle.bar, 1) << "period at " << cycle.start;
        EXPECT_DOUBLE_EQ(cycle.beatsPerMinute, bpm);
        if (cycle.starting && firstStarting == nullptr && firstRolling == nullptr)
          firstStarting = &cycle;
        if (cycle.rolling && firstRolling == nullptr) firstRolling = &cycle;
      }
      ASSERT_NE(firstStarting, nullptr);
      ASSERT_NE(firstRolling, nullptr);
      for (const Cycle* cycle : {firstStarting, firstRolling}) {
        EXPECT_EQ(cycle->frame, 0u);
        EXPECT_EQ(cycle->bar, 1);
        EXPECT_EQ(cycle->beat, 1);
        EXPECT_EQ(cycle->tick, 0);
      }
      const std::vector<Event> run8(notes.begin() + run * 8, notes.begin() + run * 8 + 8);
      EXPECT_EQ(run8[0].frame, firstRolling->start);
      EXPECT_EQ(run8[0].bytes[1], 60);
      for (size_t i = 0; i < run8.size(); i++) {
        SCOPED_TRACE("note-on " + std::to_string(i));
        const OnTransport at = Placed(cycles, run8[i].frame, 0);
        ASSERT_TRUE(at.rolling);
        EXPECT_EQ(at.index, int64(i));
        EXPECT_NEAR(at.offset, 0, 1.5) << sixteenthFrames << " frames a sixteenth";
      }
      // Stopped once the run has ended.
      bool stopped = false;
      for (size_t k = runs[run]; k < runs[run + 1]; k++)
        stopped = stopped || (cycles[k].start > run8.back().frame && !cycles[k].rolling);
      EXPECT_TRUE(stopped);
    }
    TearDown();
    SetUp();
  }
}

// A real peer: QMidiArp, synced to the JACK transport, plays its sixteenths on the
// instrument's while the instrument leads.
TEST_F(SyncJackTest, QmidiarpFollowingTheLeadPlaysOnTheInstrumentsSixteenths) {
  if (!QmidiarpPeer::Installed()) GTEST_SKIP() << "qmidiarp is not installed";
  // 150 ms steps: 100 BPM, which QMidiArp can take.
  ASSERT_NO_FATAL_FAILURE(Start(48000, 256, 49, 2, 15, SYNC_LEAD));
  QmidiarpPeer peer;
  ASSERT_TRUE(peer.Start());
  jack_status_t status;
  jack_client_t* client = jack_client_open("patchbay", JackNoStartServer, &status);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(jack_connect(client, peer.OutputPort(), recorder->PortName().c_str()), 0);
  jack_client_close(client);
  usleep(500'000);
  timer->PostMessage(MSG_START);
  usleep(2'000'000);
  timer->PostMessage(MSG_START);
  usleep(500'000);

  const std::vector<Event> events = recorder->Events();
  const std::vector<Event> ours = Only(events, IsNoteOn);
  std::vector<Event> theirs;
  for (const Event& e : events)
    if (e.bytes[0] == 0x90 + QmidiarpPeer::kChannel - 1 && e.bytes[2] > 0) theirs.push_back(e);
  std::vector<Event> mine;
  for (const Event& e : ours)
    if (e.bytes[0] == 0x90) mine.push_back(e);
  ASSERT_GE(mine.size(), 10u);
  ASSERT_GE(theirs.size(), 10u);
  const double step = 0.150 * 48000;
  for (const Event& e : theirs) {
    const double lines = (double(e.frame) - double(mine[0].frame)) / step;
    EXPECT_NEAR((lines - std::round(lines)) * step, 0, 1.0) << "QMidiArp's note-on at " << e.frame;
  }
}

}  // namespace
