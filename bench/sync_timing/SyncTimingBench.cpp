// Keeping time with other programs, measured at the JACK ports of a private dummy server.
//
// 1. MIDI clock: the real clock and note output send MIDI clock at 24 per quarter note into
//    the endpoint, connected to a recording client. Per JACK period (64, 256, 1024 frames
//    at 48 kHz, and 256 at 44.1 kHz where a sixth of a step is not a whole frame): the
//    spacing error of consecutive clocks against a sixth of the step, in frames, from the
//    last clock before Start on (so the gap around Start counts), and that gap alone; the
//    clock count against six per note-on between Start and Stop; events placed late or lost.
// 2. Following: a test client rolls the transport from the top as timebase master,
//    publishing whole ticks (as most masters do), at 60 to 200 BPM, at periods 64, 256 and
//    1024: the sixteenths the transport crossed (due), the note-ons, sixteenths with none
//    (lost) and with more than one (doubled), note-ons that sound after the stop (placed
//    before it for the sixteenth that would have come next), and each note-on's offset from
//    its sixteenth by the master's exact reckoning, in frames.
// 3. Leading, with jack_midi_clock (when installed) as a follower sending MIDI clock from
//    the transport: per run, its Start, Continue and Song Position Pointer messages, and the
//    offset of each of the instrument's note-ons from its nearest clock.
// 4. Exact tempo: the instrument's own clock at 120.0 and 128.0 BPM, the spacing of its
//    note-ons against the exact sixteenth (6000 and 5625 frames at 48 kHz).
// 5. QMidiArp (when installed) follows the instrument's lead: started offscreen with a
//    session that syncs it to the JACK transport, its arpeggiator-sequencer playing
//    sixteenths; both programs play into one recording client. The offset of each of
//    QMidiArp's note-ons from the instrument's nearest step, in frames.
//
// The first note and clock of each run are left in: nothing is warmed up.
//
//   sync_timing_bench [seconds [clock|follow|lead|exact|peer]]
//   (default 20 s per measurement, half that per following row; all parts)
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <jack/jack.h>

#include "codes/MessageCodes.h"
#include "clock/TTimer.h"
#include "output/TOutput.h"
#include "platform/midi/JackMidiBackend.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/MidiLocalProducer.h"
#include "platform/midi/SynthBackend.h"
#include "harness/midi/RecordingSynth.h"
#include "bench/support/Percentiles.h"
#include "harness/JackRecorder.h"
#include "harness/JackServer.h"
#include "harness/JackTransportDriver.h"
#include "harness/ChildProcess.h"
#include "harness/QmidiarpPeer.h"

namespace {

using Event = JackRecorder::Event;
using Cycle = JackTransportDriver::Cycle;

double Percentile(const std::vector<double>& values, double p) { return Percentiles(values).At(p); }

double Max(const std::vector<double>& values) { return Percentiles(values).Max(); }

void Sleep(double seconds) { usleep(useconds_t(seconds * 1e6)); }

// The instrument without its panel: the clock and the note output, row A on the endpoint,
// step k playing note 60 + k on channel 1.
class Instrument {
public:
  Instrument(int32 tempo, int32 mode, int32 sync) {
    const std::string title = "Q # " + std::to_string(getpid());
    fOutput = new TOutput(nullptr, title.c_str());
    fTimer = new TTimer(nullptr, fOutput, tempo, 64);
    fOutput->SetTarget(fTimer);
    fTimer->SetTransport(fOutput->Producer()->Transport());
    for (int16 step = 0; step < 16; step++) {
      BMessage volume(MSG_VOLUME);
      volume.AddInt16(FIELD_ROW, 1);
      volume.AddInt16(FIELD_STEP, step);
      volume.AddInt32(FIELD_DATA, 60 + step);
      fOutput->PostMessage(&volume);
    }
    fOutput->PostMessage(MSG_MOUSE_UP);
    BMessage inst(MSG_INSTRUMENT);
    inst.AddInt16(FIELD_ROW, 1);
    inst.AddInt16(FIELD_INST, -127);
    fOutput->PostMessage(&inst);
    Post(MSG_TEMPO, tempo);
    Post(MSG_DUTY, 64);
    Post(MSG_SELECT, mode);
    Post(MSG_SYNC, sync);
    fTimer->PostMessage(MSG_TICK);
  }
  ~Instrument() {
    fTimer->PostMessage(B_QUIT_REQUESTED);
    Sleep(0.1);
    fOutput->PostMessage(B_QUIT_REQUESTED);
    Sleep(0.1);
  }
  void Connect(const std::string& port) {
    BMessage connect(MSG_MIDI_OUT);
    connect.AddString(FIELD_NAME, port.c_str());
    fOutput->PostMessage(&connect);
  }
  void Press() { fTimer->PostMessage(MSG_START); }
  void LastStep(int16 step) {
    BMessage lamp(MSG_LAMP);
    lamp.AddInt16(FIELD_STEP, step);
    fTimer->PostMessage(&lamp);
  }
  void Exact(int64 microBpm) {
    BMessage exact(MSG_EXACT_TEMPO);
    exact.AddInt64(FIELD_DATA, microBpm);
    fTimer->PostMessage(&exact);
  }
  void Post(uint32 what, int32 data) {
    BMessage message(what);
    message.AddInt32(FIELD_DATA, data);
    fTimer->PostMessage(&message);
  }
  std::string Port() const { return fOutput->Producer()->Name(); }

private:
  TOutput* fOutput;
  TTimer* fTimer;
};

JackMidiBackend* Jack() { return static_cast<JackMidiBackend*>(MidiBackend::Current()); }

void MidiClock(int rate, int period, double seconds) {
  JackServer server(rate, period);
  if (!server.Start()) {
    fprintf(stderr, "jackd did not start for period %d\n", period);
    return;
  }
  JackRecorder recorder("recorder", 1 << 20);
  if (!recorder.Open()) return;
  const uint64 lateBefore = Jack()->TotalLate(), lostBefore = Jack()->TotalLost();
  const int32 tempo = 60;  // 13 ticks: 130 ms steps
  const double sixth = 0.130 * rate / 6;
  {
    Instrument instrument(tempo, 2, SYNC_MIDI_CLOCK);
    instrument.Connect(recorder.PortName());
    Sleep(0.5);
    instrument.Press();
    Sleep(seconds);
    instrument.Press();
    Sleep(0.6);
  }
  const std::vector<Event> events = recorder.Events();
  std::vector<double> errors;
  size_t notes = 0, clocks = 0;
  bool playing = false;
  uint32 previous = 0;
  bool havePrevious = false;
  double startGap = 0;
  for (const Event& e : events) {
    if (e.bytes[0] == 0xfa) {
      playing = true;
      // The gap from the last clock before Start to the run's first.
      if (havePrevious) startGap = double(e.frame - previous) - sixth;
    }
    if (e.bytes[0] == 0xfc) playing = false;
    if (!playing) {
      if (e.bytes[0] == 0xf8 && clocks == 0) {
        previous = e.frame;
        havePrevious = true;
      }
      continue;
    }
    if ((e.bytes[0] & 0xf0) == 0x90) notes++;
    if (e.bytes[0] != 0xf8) continue;
    clocks++;
    if (havePrevious) errors.push_back(std::fabs(double(e.frame - previous) - sixth));
    previous = e.frame;
    havePrevious = true;
  }
  printf("| %d Hz, %d frames | %.2f / %.2f / %.2f | %+.2f | %zu / %zu | %llu | %llu |\n", rate,
         period, Percentile(errors, 50), Percentile(errors, 99), Max(errors), startGap, clocks,
         6 * notes,
         (unsigned long long)(Jack()->TotalLate() - lateBefore),
         (unsigned long long)(Jack()->TotalLost() - lostBefore));
}

// Following a master that publishes whole ticks, from the top: due, played, lost and
// doubled sixteenths and the note-ons' offsets from their sixteenths.
void Follow(int period, double bpm, double seconds) {
  JackServer server(48000, period);
  if (!server.Start()) return;
  JackRecorder recorder("recorder", 1 << 20);
  JackTransportDriver driver("transport", 1 << 20);
  if (!recorder.Open() || !driver.Open()) return;
  driver.Lead(bpm, true);
  const uint64 lateBefore = Jack()->TotalLate();
  {
    Instrument instrument(32, 2, SYNC_FOLLOW);
    instrument.Connect(recorder.PortName());
    Sleep(0.5);
    driver.Locate(0);
    Sleep(0.1);
    driver.Start();
    Sleep(seconds);
    driver.Stop();
    Sleep(0.5);
  }
  const std::vector<Cycle> cycles = driver.Cycles();
  // Due: every sixteenth from 0 whose frame the transport rolled through.
  int64 lastFrame = -1;
  for (const Cycle& cycle : cycles)
    if (cycle.rolling) lastFrame = int64(cycle.frame) + period - 1;
  const double frames = 48000 * 15.0 / bpm;
  const int64 due = lastFrame < 0 ? 0 : int64(std::floor(double(lastFrame) / frames)) + 1;
  std::vector<int> played(size_t(std::max<int64>(due, 0)), 0);
  std::vector<double> offsets;
  size_t notes = 0, strays = 0;
  for (const Event& e : recorder.Events()) {
    if (e.bytes[0] != 0x90) continue;
    notes++;
    double beats = 0, tempo = 0;
    if (!JackTransportDriver::BeatsAt(cycles, uint32(period), 48000, e.frame, &beats, &tempo)) {
      strays++;
      continue;
    }
    const double sixteenths = beats * 4;
    const int64 index = std::llround(sixteenths);
    offsets.push_back(std::fabs(sixteenths - double(index)) * frames);
    if (index >= 0 && index < due) played[size_t(index)]++;
  }
  size_t lost = 0, doubled = 0;
  for (int count : played) {
    if (count == 0) lost++;
    if (count > 1) doubled += size_t(count - 1);
  }
  printf("| %.0f BPM | %d | %lld | %zu | %zu | %zu | %zu | %.1f / %.1f / %.1f | %llu |\n", bpm,
         period, (long long)due, notes, lost, doubled, strays, Percentile(offsets, 50),
         Percentile(offsets, 99), Max(offsets),
         (unsigned long long)(Jack()->TotalLate() - lateBefore));
}

// The frames of the real-time messages `status` in `events`.
std::vector<uint32> FramesOf(const std::vector<Event>& events, uint8 status) {
  std::vector<uint32> frames;
  for (const Event& e : events)
    if (e.bytes[0] == status) frames.push_back(e.frame);
  return frames;
}

// Leading, jack_midi_clock following the transport into the same recorder: four runs of 8
// steps in Single mode.
void Lead(double seconds) {
  if (system("command -v jack_midi_clock > /dev/null 2>&1") != 0) {
    printf("jack_midi_clock is not installed (Debian package jack-midi-clock): skipped\n");
    return;
  }
  JackServer server(48000, 256);
  if (!server.Start()) return;
  JackRecorder recorder("recorder", 1 << 20);
  if (!recorder.Open()) return;
  ChildProcess peer;
  if (!peer.Start({"/usr/bin/jack_midi_clock", recorder.PortName()})) return;
  std::vector<Event> events;
  const int runs = std::max(2, int(seconds / 3));
  {
    Instrument instrument(32, 1, SYNC_LEAD);  // 230 ms steps
    instrument.LastStep(7);
    instrument.Connect(recorder.PortName());
    Sleep(1.0);
    for (int run = 0; run < runs; run++) {
      instrument.Press();
      Sleep(8 * 0.230 + 1.0);
    }
    events = recorder.Events();
  }
  peer.Kill();
  peer.Wait(2000);
  // Song Position Pointers: with a Stop (where the transport stopped), and before a Start
  // (where it starts from).
  size_t atStops = 0;
  std::string beforeStarts;
  int32 pending = -1;
  uint32 lastStop = 0;
  for (const Event& e : events) {
    if (e.bytes[0] == 0xfc) lastStop = e.frame;
    if (e.bytes[0] == 0xf2) {
      if (e.frame == lastStop) {
        atStops++;
      } else {
        pending = e.bytes[1] | (e.bytes[2] << 7);
      }
    }
    if (e.bytes[0] == 0xfa || e.bytes[0] == 0xfb) {
      if (!beforeStarts.empty()) beforeStarts += ", ";
      beforeStarts += pending >= 0 ? std::to_string(pending) : "none";
      pending = -1;
    }
  }
  const std::vector<uint32> clocks = FramesOf(events, 0xf8);
  std::vector<double> offsets;
  size_t notes = 0;
  for (const Event& e : events) {
    if (e.bytes[0] != 0x90) continue;
    notes++;
    auto nearest = std::lower_bound(clocks.begin(), clocks.end(), e.frame);
    double best = 1e9;
    if (nearest != clocks.end()) best = std::fabs(double(*nearest) - double(e.frame));
    if (nearest != clocks.begin())
      best = std::min(best, std::fabs(double(*(nearest - 1)) - double(e.frame)));
    offsets.push_back(best);
  }
  printf("| %d runs | %zu | %zu | %zu | %s | %zu | %zu | %.1f / %.1f / %.1f |\n", runs, notes,
         FramesOf(events, 0xfa).size(), FramesOf(events, 0xfb).size(), beforeStarts.c_str(),
         atStops, clocks.size(), Percentile(offsets, 50), Percentile(offsets, 99), Max(offsets));
}

// The instrument's own clock at an exact tempo: its note-ons' spacing against the exact
// sixteenth.
void Exact(int period, int64 microBpm, double seconds) {
  JackServer server(48000, period);
  if (!server.Start()) return;
  JackRecorder recorder("recorder", 1 << 20);
  if (!recorder.Open()) return;
  const uint64 lateBefore = Jack()->TotalLate();
  {
    Instrument instrument(32, 2, SYNC_OFF);
    instrument.Exact(microBpm);
    instrument.Connect(recorder.PortName());
    Sleep(0.5);
    instrument.Press();
    Sleep(seconds);
    instrument.Press();
    Sleep(0.6);
  }
  const double sixteenth = 48000 * 15.0 / (double(microBpm) / 1e6);
  std::vector<uint32> ons;
  for (const Event& e : recorder.Events())
    if (e.bytes[0] == 0x90) ons.push_back(e.frame);
  std::vector<double> errors;
  for (size_t i = 1; i < ons.size(); i++)
    errors.push_back(std::fabs(double(ons[i] - ons[0]) - double(i) * sixteenth));
  printf("| %.1f BPM | %d | %.4f | %zu | %.1f / %.1f / %.1f | %llu |\n", double(microBpm) / 1e6,
         period, sixteenth, ons.size(), Percentile(errors, 50), Percentile(errors, 99),
         Max(errors), (unsigned long long)(Jack()->TotalLate() - lateBefore));
}

void Qmidiarp(double seconds) {
  if (!QmidiarpPeer::Installed()) {
    printf("QMidiArp is not installed: skipped\n");
    return;
  }
  JackServer server(48000, 256);
  if (!server.Start()) return;
  JackRecorder recorder("recorder", 1 << 20);
  QmidiarpPeer peer;
  if (!recorder.Open() || !peer.Start()) {
    printf("QMidiArp did not publish its port: skipped\n");
    return;
  }
  jack_status_t status;
  jack_client_t* client = jack_client_open("bench", JackNoStartServer, &status);
  if (client == nullptr) return;
  jack_connect(client, peer.OutputPort(), recorder.PortName().c_str());
  jack_client_close(client);
  std::vector<Event> events;
  {
    // 150 ms steps: 100 BPM (QMidiArp takes whole beats per minute only).
    Instrument instrument(49, 2, SYNC_LEAD);
    instrument.Connect(recorder.PortName());
    Sleep(1.0);
    instrument.Press();
    Sleep(seconds);
    instrument.Press();
    Sleep(0.6);
    events = recorder.Events();
  }
  std::vector<uint32> steps;
  for (const Event& e : events)
    if (e.bytes[0] == 0x90) steps.push_back(e.frame);
  // The instrument's steps lie on a grid of 150 ms from its first; each of QMidiArp's
  // note-ons is measured from the nearest line of it.
  const double step = 0.150 * 48000;
  const uint8 theirStatus = uint8(0x90 + QmidiarpPeer::kChannel - 1);
  std::vector<double> offsets, magnitudes;
  for (const Event& e : events) {
    if (e.bytes[0] != theirStatus || e.bytes[2] == 0 || steps.empty()) continue;
    const double lines = (double(e.frame) - double(steps[0])) / step;
    const double offset = (lines - std::round(lines)) * step;
    offsets.push_back(offset);
    magnitudes.push_back(std::fabs(offset));
  }
  double mean = 0;
  for (double o : offsets) mean += o;
  if (!offsets.empty()) mean /= double(offsets.size());
  printf("QMidiArp note-ons: %zu (instrument steps %zu); offset from the instrument's step grid "
         "|p50| %.1f, |p99| %.1f, |max| %.1f frames, mean %+.1f frames (%.3f ms)\n",
         offsets.size(), steps.size(), Percentile(magnitudes, 50), Percentile(magnitudes, 99),
         Max(magnitudes), mean, mean / 48.0);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(1.0, atof(argv[1])) : 20.0;
  const std::string only = argc > 2 ? argv[2] : "";
  auto part = [&](const char* name) { return only.empty() || only == name; };
  RecordingSynth synth;
  SynthBackend::Install(&synth);

  if (part("clock")) {
    printf("MIDI clock, %.0f s of 130 ms steps (spacing error against step / 6, frames, from the "
           "last clock before Start)\n\n", seconds);
    printf("| server | spacing error p50 / p99 / max | gap at Start | clocks / 6 x notes | late "
           "| lost |\n");
    printf("|---|---|---|---|---|---|\n");
    MidiClock(48000, 64, seconds);
    MidiClock(48000, 256, seconds);
    MidiClock(48000, 1024, seconds);
    MidiClock(44100, 256, seconds);
  }
  if (part("follow")) {
    const double rowSeconds = std::max(4.0, seconds / 2);
    printf("\nFollowing a timebase master that publishes whole ticks, from the top, %.0f s a "
           "row (offsets from the master's exact sixteenth, frames)\n\n", rowSeconds);
    printf("| master | period | due | played | lost | doubled | after the stop | offset p50 / "
           "p99 / max | late |\n|---|---|---|---|---|---|---|---|---|\n");
    for (int period : {64, 256, 1024})
      for (double bpm : {60.0, 90.0, 100.0, 120.0, 125.0, 128.0, 140.0, 150.0, 174.0, 200.0})
        Follow(period, bpm, rowSeconds);
  }
  if (part("lead")) {
    printf("\nLeading, jack_midi_clock following the transport (its messages; the instrument's "
           "note-ons from its nearest clock, frames)\n\n");
    printf("| runs | note-ons | Start | Continue | Song Position before each start | Song "
           "Position at stops | clocks | offset p50 / p99 / max |\n"
           "|---|---|---|---|---|---|---|---|\n");
    Lead(seconds);
  }
  if (part("exact")) {
    printf("\nExact tempo on the instrument's own clock, %.0f s (note-on k against k exact "
           "sixteenths from the first, frames)\n\n", seconds);
    printf("| tempo | period | sixteenth (frames) | note-ons | error p50 / p99 / max | late |\n");
    printf("|---|---|---|---|---|---|\n");
    for (int64 tempo : {int64(120'000'000), int64(128'000'000)}) Exact(256, tempo, seconds);
  }
  if (part("peer")) {
    printf("\nQMidiArp following the instrument's lead, %.0f s\n", seconds);
    Qmidiarp(seconds);
  }
  SynthBackend::Install(nullptr);
  return 0;
}
