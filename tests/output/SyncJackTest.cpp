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
    std::vector<uint32> clockFrames;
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

// Each note-on's frame as a position on the transport, in sixteenths of `sixteenth` frames
// from frame 0; false when no rolling period holds it.
bool Sixteenth(const std::vector<Cycle>& cycles, uint32 period, uint32 frame, double sixteenth,
               double* position) {
  int64 transportFrame;
  if (!JackTransportDriver::TransportFrameAt(cycles, period, frame, &transportFrame)) return false;
  *position = double(transportFrame) / sixteenth;
  return true;
}

TEST_F(SyncJackTest, FollowingPlaysEachStepWhereTheTransportCrossesASixteenth) {
  struct Case {
    bool master;
    double sixteenth;  // frames
    const char* name;
  };
  // A master at 120 BPM; without one, the clock's own 230 ms step.
  const Case cases[] = {{true, 6000, "with a timebase master"}, {false, 11040, "without one"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Start(48000, 256, 32, 2, 15, SYNC_FOLLOW));
    if (c.master) {
      ASSERT_TRUE(driver->Lead(120));
    }
    driver->Locate(0);
    usleep(100'000);
    driver->Start();
    usleep(uint32(c.sixteenth / 48000 * 6.5e6));
    // A jump to the middle of sixteenth 40.
    driver->Locate(uint32(40.5 * c.sixteenth));
    // The stop comes between two sixteenths (near 43.75), not on one: a note already on its
    // way when the transport stops at its very frame would sound after the stop.
    usleep(uint32(c.sixteenth / 48000 * 3.25e6));
    driver->Stop();
    usleep(uint32(c.sixteenth / 48000 * 3e6));

    const std::vector<Event> notes = Only(recorder->Events(), IsNoteOn);
    const std::vector<Event> offs = Only(recorder->Events(), IsNoteOff);
    const std::vector<Cycle> cycles = driver->Cycles();
    ASSERT_GE(notes.size(), 8u);
    // The run starts with step 0 on the first sixteenth after the start it could reach:
    // sixteenth 1, since the transport rolls from frame 0.
    double position = 0;
    ASSERT_TRUE(Sixteenth(cycles, 256, notes[0].frame, c.sixteenth, &position));
    EXPECT_NEAR(position * c.sixteenth, c.sixteenth, 1.0);
    EXPECT_EQ(notes[0].bytes[1], 60);
    bool jumped = false;
    for (size_t i = 0; i < notes.size(); i++) {
      SCOPED_TRACE("note-on " + std::to_string(i));
      ASSERT_TRUE(Sixteenth(cycles, 256, notes[i].frame, c.sixteenth, &position));
      const double index = std::round(position);
      EXPECT_NEAR(position * c.sixteenth, index * c.sixteenth, 1.0);
      if (index >= 40) {
        // After the jump the steps are those the position falls on.
        if (!jumped) {
          EXPECT_EQ(index, 41);
        }
        jumped = true;
        EXPECT_EQ(notes[i].bytes[1], 60 + int(index) % 16);
      } else {
        EXPECT_EQ(notes[i].bytes[1], 60 + int(i));
      }
    }
    EXPECT_TRUE(jumped);
    // The stop ends the run with the step sounding: its note ends, and none follows.
    const JackTransportDriver::Cycle* last = nullptr;
    for (const Cycle& cycle : cycles)
      if (cycle.rolling) last = &cycle;
    ASSERT_NE(last, nullptr);
    const uint32 stopped = last->start + 256;
    EXPECT_LT(notes.back().frame, stopped);
    ASSERT_FALSE(offs.empty());
    EXPECT_GT(offs.back().frame, notes.back().frame);
    TearDown();
    SetUp();
  }
}

TEST_F(SyncJackTest, LeadingPublishesTheRealTempoAndRollsWhileTheRunPlays) {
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
    timer->PostMessage(MSG_START);
    usleep(8 * 230'000 + 700'000);

    const std::vector<Event> notes = Only(recorder->Events(), IsNoteOn);
    const std::vector<Event> offs = Only(recorder->Events(), IsNoteOff);
    const std::vector<Cycle> cycles = driver->Cycles();
    ASSERT_EQ(notes.size(), 8u);
    ASSERT_FALSE(offs.empty());
    // 230 ms steps: 15,000 / 230 beats per minute (or the other master's tempo).
    const double bpm = c.otherMaster ? 100 : 15000.0 / 230.0;
    const double sixteenthFrames = 48000 * 15.0 / bpm;
    bool rolledBefore = false;
    for (const Cycle& cycle : cycles) {
      if (!cycle.rolling) continue;
      rolledBefore = rolledBefore || cycle.start + 256 <= notes[0].frame;
      EXPECT_TRUE(cycle.bbt);
      EXPECT_DOUBLE_EQ(cycle.beatsPerMinute, bpm);
      EXPECT_EQ(cycle.beatsPerBar, 4);
    }
    EXPECT_TRUE(rolledBefore);
    // Rolling while the run plays, stopped once it has ended.
    for (const Event& note : notes) {
      const Cycle* cycle = JackTransportDriver::CycleAt(cycles, 256, note.frame);
      ASSERT_NE(cycle, nullptr);
      EXPECT_TRUE(cycle->rolling);
    }
    EXPECT_FALSE(cycles.back().rolling);
    // Bar, beat and tick advance with the steps: each note-on on a sixteenth of the
    // transport's position, one sixteenth after the one before.
    double previous = -1;
    for (size_t i = 0; i < notes.size(); i++) {
      SCOPED_TRACE("note-on " + std::to_string(i));
      const Cycle* cycle = JackTransportDriver::CycleAt(cycles, 256, notes[i].frame);
      ASSERT_NE(cycle, nullptr);
      const double beats = double(cycle->bar - 1) * 4 + double(cycle->beat - 1) +
                           cycle->tick / cycle->ticksPerBeat;
      const double sixteenths = beats * 4 + double(notes[i].frame - cycle->start) / sixteenthFrames;
      EXPECT_NEAR(sixteenths * sixteenthFrames, std::round(sixteenths) * sixteenthFrames, 1.5);
      // A run started from the instrument begins on bar 1.
      if (i == 0 && !c.otherMaster) {
        EXPECT_NEAR(sixteenths * sixteenthFrames, 0, 1.5);
      }
      if (previous >= 0) {
        EXPECT_NEAR(sixteenths - previous, 1.0, 1.5 / sixteenthFrames);
      }
      previous = sixteenths;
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
