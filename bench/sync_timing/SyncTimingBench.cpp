// Keeping time with other programs, measured at the JACK ports of a private dummy server.
//
// 1. MIDI clock: the real clock and note output send MIDI clock at 24 per quarter note into
//    the endpoint, connected to a recording client. Per JACK period (64, 256, 1024 frames
//    at 48 kHz, and 256 at 44.1 kHz where a sixth of a step is not a whole frame): the
//    spacing error of consecutive clocks against a sixth of the step, in frames; the clock
//    count against six per note-on between Start and Stop; events placed late or lost.
// 2. Following: a test client rolls the transport (as timebase master at 120 BPM, and with
//    no master, where the grid is the instrument's own step); the offset of every note-on
//    from the transport's nearest sixteenth, in frames.
// 3. QMidiArp (when installed) follows the instrument's lead: started offscreen with a
//    session that syncs it to the JACK transport, its arpeggiator-sequencer playing
//    sixteenths; both programs play into one recording client. The offset of each of
//    QMidiArp's note-ons from the instrument's nearest step, in frames.
//
// The first note and clock of each run are left in: nothing is warmed up.
//
//   sync_timing_bench [seconds [clock|follow|peer]]   (default 20 s per measurement, all)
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
  for (const Event& e : events) {
    if (e.bytes[0] == 0xfa) playing = true;
    if (e.bytes[0] == 0xfc) playing = false;
    if (!playing) continue;
    if ((e.bytes[0] & 0xf0) == 0x90) notes++;
    if (e.bytes[0] != 0xf8) continue;
    clocks++;
    if (havePrevious) errors.push_back(std::fabs(double(e.frame - previous) - sixth));
    previous = e.frame;
    havePrevious = true;
  }
  printf("| %d Hz, %d frames | %.2f / %.2f / %.2f | %zu / %zu | %llu | %llu |\n", rate, period,
         Percentile(errors, 50), Percentile(errors, 99), Max(errors), clocks, 6 * notes,
         (unsigned long long)(Jack()->TotalLate() - lateBefore),
         (unsigned long long)(Jack()->TotalLost() - lostBefore));
}

// Offsets (frames) of the note-ons on `channel` from the nearest multiple of `sixteenth`
// on the transport.
std::vector<double> TransportOffsets(const std::vector<Event>& events,
                                     const std::vector<Cycle>& cycles, uint32 period,
                                     double sixteenth, int channel) {
  std::vector<double> offsets;
  for (const Event& e : events) {
    if (e.bytes[0] != 0x90 + channel - 1) continue;
    int64 frame;
    if (!JackTransportDriver::TransportFrameAt(cycles, period, e.frame, &frame)) continue;
    const double position = double(frame) / sixteenth;
    offsets.push_back((position - std::round(position)) * sixteenth);
  }
  return offsets;
}

void Follow(int period, bool master, double seconds) {
  JackServer server(48000, period);
  if (!server.Start()) return;
  JackRecorder recorder("recorder", 1 << 20);
  JackTransportDriver driver("transport", 1 << 20);
  if (!recorder.Open() || !driver.Open()) return;
  if (master) driver.Lead(120);
  {
    Instrument instrument(32, 2, SYNC_FOLLOW);  // own step 230 ms
    instrument.Connect(recorder.PortName());
    Sleep(0.5);
    driver.Locate(0);
    driver.Start();
    Sleep(seconds);
    driver.Stop();
    Sleep(0.5);
  }
  const double sixteenth = master ? 6000 : 0.230 * 48000;
  std::vector<double> offsets =
      TransportOffsets(recorder.Events(), driver.Cycles(), uint32(period), sixteenth, 1);
  std::vector<double> magnitudes;
  for (double o : offsets) magnitudes.push_back(std::fabs(o));
  printf("| %d frames, %s | %zu | %.2f / %.2f / %.2f |\n", period,
         master ? "master at 120 BPM" : "no master", offsets.size(), Percentile(magnitudes, 50),
         Percentile(magnitudes, 99), Max(magnitudes));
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
  printf("MIDI clock, %.0f s of 130 ms steps (spacing error against step / 6, frames)\n\n",
         seconds);
  printf("| server | spacing error p50 / p99 / max | clocks / 6 x notes | late | lost |\n");
  printf("|---|---|---|---|---|\n");
  MidiClock(48000, 64, seconds);
  MidiClock(48000, 256, seconds);
  MidiClock(48000, 1024, seconds);
  MidiClock(44100, 256, seconds);
  }
  if (part("follow")) {
  printf("\nFollowing the JACK transport, %.0f s (|note-on - nearest sixteenth|, frames)\n\n",
         seconds);
  printf("| period, transport | note-ons | offset p50 / p99 / max |\n|---|---|---|\n");
  for (int period : {64, 256, 1024}) Follow(period, true, seconds);
  Follow(256, false, seconds);
  }
  if (part("peer")) {
  printf("\nQMidiArp following the instrument's lead, %.0f s\n", seconds);
  Qmidiarp(seconds);
  }
  SynthBackend::Install(nullptr);
  return 0;
}
