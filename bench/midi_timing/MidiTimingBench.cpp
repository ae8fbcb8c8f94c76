// Note spacing at a JACK port against the ideal grid.
//
// For each JACK period (64, 256, 1024 frames at 48 kHz, on a private dummy server) the
// note output plays row A into its published endpoint, connected to a recording client,
// driven by a looper that ticks every 10 ms on absolute deadlines with a step every 120 ms.
// The recording client logs the frame of every note-on. Printed per period:
//   gap error   |spacing of consecutive note-ons - 120 ms|
//   fit error   |residual of a straight-line fit of onset frame against step index|
//   time fit    the same fit for the onsets' times as JACK estimates them: it also holds the
//               wander of JACK's own estimate of when each frame is, which the placement
//               does not follow (see JackProducerPort.h)
//   latency     the note-on's time at the port minus its step's moment (min, max), both on
//               JACK's clock, so its spread holds the wander of JACK's time estimate too
//   late, lost  events placed after their frame, and events dropped
//   wake        how late the ticking looper woke from its sleeps (what was hidden)
//
// Then the same for the built-in synthesizer playing through JACK: a wood block on the
// percussion channel, its onsets found in the synthesizer's audio by a recording client.
// Its notes are placed block by block (64 frames, 1.33 ms), so their floor is one block;
// 120 ms is a whole number of blocks, so here every note falls at the same place in its
// block. As in the instrument, the note output's endpoint is published in the same server,
// so media time counts its frames.
//
// The first note of each run is left out of the figures (see Measure). The drift is the
// slope of the onsets' frames against their steps' moments, less the sample rate, in parts
// per million: how far the notes wander from the server's frame counter over the take.
//
// With --load, every take runs while `stress-ng --cpu <cores>` keeps every core busy.
//
//   midi_timing_bench [seconds] [--load] [--period N]     (default 30 s, quiet, all periods)
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/MessageCodes.h"
#include "bench/midi_timing/StepTicker.h"
#include "output/TOutput.h"
#include <jack/jack.h>

#include "bench/midi_timing/CpuLoad.h"
#include "bench/midi_timing/JackOnsetRecorder.h"
#include "bench/midi_timing/QMidiArpPlayer.h"
#include "platform/midi/FluidSynthBackend.h"
#include "platform/midi/JackMidiBackend.h"
#include "platform/midi/JackProbe.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/SynthBackend.h"
#include "platform/midi/testing/RecordingSynth.h"
#include "tests/platform/midi/JackRecorder.h"
#include "tests/platform/midi/JackServer.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kTicksPerStep = 12;  // 120 ms
constexpr int kGateTicks = 6;

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = size_t(std::ceil(p / 100.0 * double(values.size()))) ;
  index = index == 0 ? 0 : index - 1;
  return values[std::min(index, values.size() - 1)];
}

double Max(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Absolute residuals of a least-squares line through (i, y[i]).
std::vector<double> LineFitResiduals(const std::vector<double>& y) {
  const size_t n = y.size();
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < n; i++) {
    sx += double(i);
    sy += y[i];
    sxx += double(i) * double(i);
    sxy += double(i) * y[i];
  }
  const double slope = n > 1 ? (double(n) * sxy - sx * sy) / (double(n) * sxx - sx * sx) : 0;
  const double intercept = n > 0 ? (sy - slope * sx) / double(n) : 0;
  std::vector<double> residuals;
  for (size_t i = 0; i < n; i++) residuals.push_back(std::fabs(y[i] - (intercept + slope * double(i))));
  return residuals;
}

BMessage Volm(int16 row, int16 step, int32 value) {
  BMessage m(MSG_VOLUME);
  m.AddInt16(FIELD_ROW, row);
  m.AddInt16(FIELD_STEP, step);
  m.AddInt32(FIELD_DATA, value);
  return m;
}

// Slope of a least-squares line through (x[i], y[i]).
double Slope(const std::vector<double>& x, const std::vector<double>& y) {
  const size_t n = std::min(x.size(), y.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < n; i++) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  const double d = double(n) * sxx - sx * sx;
  return n > 1 && d != 0 ? (double(n) * sxy - sx * sy) / d : 0;
}

struct Result {
  int period = 0;
  size_t notes = 0, expected = 0;
  double gapP50 = 0, gapP99 = 0, gapMax = 0;
  double fitP50 = 0, fitP99 = 0, fitMax = 0;
  double driftPpm = 0;
  double timeFitP99 = 0, timeFitMax = 0;
  double latencyMin = 0, latencyMax = 0;
  uint64 late = 0, lost = 0;
  double wakeP50 = 0, wakeP99 = 0;
  bool ok = false;
};

void Measure(const std::vector<uint32>& frames, const std::vector<uint64>& times,
             const std::vector<bigtime_t>& moments, const std::vector<uint64>& jackMoments,
             Result* result);
void Wakes(const StepTicker& ticker, Result* result);

// JACK runs only so many servers per user at a time; on a machine shared with other test
// runs, wait for a free one.
bool StartServer(JackServer* server) {
  for (int attempt = 0; attempt < 30; attempt++) {
    if (server->Start()) return true;
    sleep(2);
  }
  return false;
}

// Onsets of note-ons a recorder logged: frames and times on JACK's clock.
void Onsets(const JackRecorder& recorder, std::vector<uint32>* frames, std::vector<uint64>* times) {
  for (const JackRecorder::Event& event : recorder.Events())
    if ((event.bytes[0] & 0xf0) == 0x90) {
      frames->push_back(event.frame);
      times->push_back(event.time);
    }
}

Result Run(int period, int seconds, Result* beside) {
  Result result;
  result.period = period;
  beside->period = period;
  JackServer server(int(kRate), period);
  if (!StartServer(&server)) {
    fprintf(stderr, "jackd did not start for period %d\n", period);
    return result;
  }
  JackRecorder recorder("recorder");
  if (!recorder.Open()) return result;
  // QMidiArp in the same server, where it is installed, recorded by a client of its own.
  QMidiArpPlayer arp;
  JackRecorder arpRecorder("recorder-qmidiarp");
  const bool withArp = arp.Start() && arpRecorder.Open() && arp.Connect(arpRecorder.PortName());

  RecordingSynth synth;
  SynthBackend::Install(&synth);
  JackMidiBackend backend;
  MidiBackend::Install(&backend);

  const std::string title = "Q # " + std::to_string(getpid());
  auto* output = new TOutput(nullptr, title.c_str());
  BMessage inst(MSG_INSTRUMENT);
  inst.AddInt16(FIELD_ROW, 1);
  inst.AddInt16(FIELD_INST, -127);
  output->PostMessage(&inst);
  BMessage mout(MSG_MIDI_OUT);
  mout.AddString(FIELD_NAME, recorder.PortName().c_str());
  output->PostMessage(&mout);
  output->PostMessage(MSG_START);
  for (int16 step = 0; step < 16; step++) {
    BMessage volm = Volm(1, step, 60 + step % 12);
    output->PostMessage(&volm);
  }

  const int steps = seconds * 1000 / (kTicksPerStep * 10);
  result.expected = size_t(steps);
  auto* ticker = new StepTicker(output, steps, kTicksPerStep, kGateTicks);
  ticker->Run();
  ticker->Begin(system_time() + 500'000);  // let the connection settle first
  if (withArp) arp.Roll();
  while (!ticker->Done()) usleep(50'000);
  arp.Halt();
  usleep(300'000);  // the last events reach the port

  std::vector<JackRecorder::Event> onsets;
  for (const JackRecorder::Event& event : recorder.Events())
    if ((event.bytes[0] & 0xf0) == 0x90) onsets.push_back(event);
  result.notes = onsets.size();
  result.late = backend.TotalLate();
  result.lost = backend.TotalLost() + recorder.Overflow() +
                (onsets.size() < result.expected ? result.expected - onsets.size() : 0);

  std::vector<uint32> frames;
  std::vector<uint64> times;
  for (const JackRecorder::Event& event : onsets) {
    frames.push_back(event.frame);
    times.push_back(event.time);
  }
  Measure(frames, times, ticker->moments, ticker->jackMoments, &result);
  Wakes(*ticker, &result);

  if (withArp) {
    // Its steps' moments are the grid itself; it has no tick of its own to wait for.
    std::vector<uint32> arpFrames;
    std::vector<uint64> arpTimes;
    Onsets(arpRecorder, &arpFrames, &arpTimes);
    std::vector<bigtime_t> grid;
    for (size_t i = 0; i < arpFrames.size(); i++) grid.push_back(bigtime_t(i) * kTicksPerStep * 10'000);
    beside->notes = arpFrames.size();
    beside->expected = arpFrames.size();
    Measure(arpFrames, arpTimes, grid, arpTimes, beside);
    beside->latencyMin = beside->latencyMax = 0;
  }
  arp.Stop();
  arpRecorder.Close();

  ticker->Quit();
  output->PostMessage(B_QUIT_REQUESTED);
  usleep(200'000);
  recorder.Close();
  MidiBackend::Install(nullptr);
  SynthBackend::Install(nullptr);
  return result;
}

// Fills the spacing, fit and latency figures from onsets (frame, JACK time) and the steps'
// moments (system time, JACK time).
void Measure(const std::vector<uint32>& frames, const std::vector<uint64>& times,
             const std::vector<bigtime_t>& moments, const std::vector<uint64>& jackMoments,
             Result* result) {
  // The first note is left out: the synthesizer's first voice of a sound reaches the onset
  // threshold a little later than the rest (a warm-up of the measurement, not of timing).
  const size_t n = std::min(frames.size(), moments.size());
  std::vector<double> gaps, latencies, byFrame, byTime;
  for (size_t i = 2; i < n; i++) {
    double spacing = double(int64(frames[i] - frames[i - 1])) / kRate * 1e6;
    gaps.push_back(std::fabs(spacing - double(moments[i] - moments[i - 1])));
  }
  for (size_t i = 1; i < n; i++) {
    byFrame.push_back(double(int64(frames[i] - frames[1])) / kRate * 1e6);
    byTime.push_back(double(int64(times[i] - times[1])));
    latencies.push_back(double(int64(times[i]) - int64(jackMoments[i])) / 1000.0);
  }
  std::vector<double> moment, frame;
  for (size_t i = 1; i < n; i++) {
    moment.push_back(double(moments[i] - moments[1]));
    frame.push_back(double(int64(frames[i] - frames[1])));
  }
  result->driftPpm = (Slope(moment, frame) * 1e6 / kRate - 1) * 1e6;
  std::vector<double> fits = LineFitResiduals(byFrame);
  std::vector<double> timeFits = LineFitResiduals(byTime);
  result->gapP50 = Percentile(gaps, 50);
  result->gapP99 = Percentile(gaps, 99);
  result->gapMax = Max(gaps);
  result->fitP50 = Percentile(fits, 50);
  result->fitP99 = Percentile(fits, 99);
  result->fitMax = Max(fits);
  result->timeFitP99 = Percentile(timeFits, 99);
  result->timeFitMax = Max(timeFits);
  result->latencyMin = latencies.empty() ? 0 : *std::min_element(latencies.begin(), latencies.end());
  result->latencyMax = Max(latencies);
  result->ok = n > 2;
}

void Wakes(const StepTicker& ticker, Result* result) {
  std::vector<double> wakes;
  for (bigtime_t late : ticker.wakeLateness) wakes.push_back(double(late));
  result->wakeP50 = Percentile(wakes, 50);
  result->wakeP99 = Percentile(wakes, 99);
}

Result RunSynth(int period, int seconds) {
  Result result;
  result.period = period;
  JackServer server(int(kRate), period);
  if (!StartServer(&server)) {
    fprintf(stderr, "jackd did not start for period %d\n", period);
    return result;
  }
  JackOnsetRecorder onsets;
  if (!onsets.Open("onsets")) {
    fprintf(stderr, "the onset recorder did not open\n");
    return result;
  }

  // The published endpoint joins the server as in the instrument, so media time counts
  // the server's frames and the synthesizer maps its notes by them.
  JackMidiBackend midi;
  MidiBackend::Install(&midi);
  auto* synth = new FluidSynthBackend(FluidSynthBackend::Mode::kRealTime);
  SynthBackend::Install(synth);

  const std::string title = "Q # " + std::to_string(getpid());
  auto* output = new TOutput(nullptr, title.c_str());
  if (!synth->WaitUntilLoaded(30'000'000) || synth->DriverName() != "jack") {
    fprintf(stderr, "the synthesizer did not start on JACK\n");
    return result;
  }
  jack_status_t status;
  jack_client_t* patch = jack_client_open("patch", JackNoStartServer, &status);
  if (patch != nullptr) {
    const char** ports = jack_get_ports(patch, "orlo synth", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (ports != nullptr && ports[0] != nullptr) jack_connect(patch, ports[0], onsets.PortName().c_str());
    if (ports != nullptr) jack_free(ports);
    jack_client_close(patch);
  }
  BMessage reverb(MSG_REVERB);
  reverb.AddInt16(FIELD_REVERB, 1);
  output->PostMessage(&reverb);
  BMessage inst(MSG_INSTRUMENT);
  inst.AddInt16(FIELD_ROW, 1);
  inst.AddInt16(FIELD_INST, -10);
  output->PostMessage(&inst);
  output->PostMessage(MSG_START);
  for (int16 step = 0; step < 16; step++) {
    BMessage volm = Volm(1, step, 76);  // hi wood block
    output->PostMessage(&volm);
  }

  const int steps = seconds * 1000 / (kTicksPerStep * 10);
  result.expected = size_t(steps);
  auto* ticker = new StepTicker(output, steps, kTicksPerStep, kGateTicks);
  ticker->Run();
  usleep(200'000);
  // The programs chosen while the soundfont loaded were applied late; that is not timing.
  const uint64 lateBefore = synth->Late();
  ticker->Begin(system_time() + 300'000);
  while (!ticker->Done()) usleep(50'000);
  usleep(300'000);

  std::vector<uint32> frames;
  std::vector<uint64> times;
  for (size_t i = 0; i < onsets.Count(); i++) {
    frames.push_back(onsets.At(i).frame);
    times.push_back(onsets.At(i).time);
  }
  result.notes = frames.size();
  result.late = synth->Late() - lateBefore;
  result.lost = synth->Lost() + (frames.size() < result.expected ? result.expected - frames.size() : 0);
  Measure(frames, times, ticker->moments, ticker->jackMoments, &result);
  Wakes(*ticker, &result);

  ticker->Quit();
  output->PostMessage(B_QUIT_REQUESTED);
  usleep(200'000);
  onsets.Close();
  SynthBackend::Install(nullptr);
  delete synth;
  MidiBackend::Install(nullptr);
  return result;
}

void PrintHeader() {
  printf("%6s %6s | %-24s | %-24s | %9s | %-15s | %-17s | %4s %4s | %-14s\n", "period",
         "notes", "gap error us p50/p99/max", "fit error us p50/p99/max", "drift ppm",
         "time fit p99/max", "latency ms min/max", "late", "lost", "wake us p50/p99");
}

void Print(const Result& r, const char* who = "") {
  if (!r.ok) {
    printf("%6d  (no result)\n", r.period);
    return;
  }
  printf("%s", who);
  printf("%6d %6zu | %6.1f %6.1f %8.1f   | %6.1f %6.1f %8.1f   | %9.2f | %6.1f %7.1f   | %8.3f %8.3f | %4llu %4llu | %6.0f %7.0f\n",
         r.period, r.notes, r.gapP50, r.gapP99, r.gapMax, r.fitP50, r.fitP99, r.fitMax,
         r.driftPpm, r.timeFitP99, r.timeFitMax, r.latencyMin, r.latencyMax, (unsigned long long)r.late,
         (unsigned long long)r.lost, r.wakeP50, r.wakeP99);
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30;
  bool loaded = false;
  int only = 0;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--load") == 0)
      loaded = true;
    else if (strcmp(argv[i], "--period") == 0 && i + 1 < argc)
      only = atoi(argv[++i]);
    else
      seconds = atoi(argv[i]);
  }
  if (seconds < 2) seconds = 2;
  CpuLoad load;
  if (loaded && !load.Start()) {
    fprintf(stderr, "stress-ng did not start\n");
    return 1;
  }
  printf("Note-on spacing at the JACK port, 48 kHz, a step every 120 ms for %d s%s\n\n", seconds,
         loaded ? ", every core busy (stress-ng --cpu <cores>)" : "");
  PrintHeader();
  const int periods[] = {64, 256, 1024};
  std::vector<Result> arps;
  for (int period : periods) {
    if (only != 0 && period != only) continue;
    Result beside;
    Print(Run(period, seconds, &beside));
    arps.push_back(beside);
  }
  bool anyArp = false;
  for (const Result& r : arps) anyArp = anyArp || r.ok;
  if (anyArp) {
    printf("\nQMidiArp in the same servers, at the same time (a sequencer module of sixteenths at\n"
           "125 bpm, following JACK transport; gap error against 120 ms; no latency or wake-up)\n\n");
    PrintHeader();
    for (const Result& r : arps) Print(r);
  } else {
    printf("\n(QMidiArp is not installed or did not start: nothing to compare with)\n");
  }
  printf("\nThe built-in synthesizer through JACK: onsets in its audio, same grid\n\n");
  PrintHeader();
  for (int period : periods) {
    if (only != 0 && period != only) continue;
    Print(RunSynth(period, seconds));
  }
  return 0;
}
