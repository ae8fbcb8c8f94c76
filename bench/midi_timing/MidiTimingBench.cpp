// Note timing of the whole instrument: the real step clock and note output (the headless
// instrument, played as its panel plays it) into a private JACK dummy server at 48 kHz,
// with QMidiArp (when installed) playing in the same server at the same time.
//
// Each take plays two rows at once for a while in Repeat:
//   row A on "midiout", connected to a recording client that logs the frame of every
//         note-on at the port;
//   row C on "Percussion" in the built-in synthesizer (a wood block, reverb "None"), whose
//         JACK output goes to a client that logs the frame where each sound starts;
// and QMidiArp's sequencer plays sixteenths at 120 BPM (125 ms) on the JACK transport,
// which a client of the benchmark rolls for as long as the instrument plays, into the same
// recording client (on a channel of its own).
// Takes go over JACK periods and tempo values; a step lasts (1500 / (2 tempo + 4) + 1) ten
// millisecond ticks: tempo 58 is 130 ms (6240 frames, not a whole number of the
// synthesizer's 64-frame blocks), tempo 32 is 230 ms, tempo 61 is 120 ms (5760 frames, a
// whole number of blocks).
//
// Figures per take and per path (port, synth, QMidiArp), each against its own step
// (bench/midi_timing/OnsetFigures.h): gap error, fit error and drift, and
//   late, lost  events placed after their frame; events dropped or onsets missing
//   xruns       the server's, reported to the recording client during the take
//
//   midi_timing_bench [--seconds N] [--periods 64,256,1024] [--tempos 58,32] [--load]
//                     [--table FILE] [--data FILE]
// --load runs every take while `stress-ng --cpu <cores>` keeps every core busy. --table
// writes the figures as a Markdown table, --data as columns for gnuplot.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/midi_timing/CpuLoad.h"
#include "bench/midi_timing/OnsetFigures.h"
#include "bench/midi_timing/QmidiarpTake.h"
#include "codes/RowMode.h"
#include "harness/HeadlessOrlo.h"
#include "harness/JackOnsetRecorder.h"
#include "harness/JackRecorder.h"
#include "harness/JackServer.h"
#include "harness/QmidiarpPeer.h"
#include "platform/midi/FluidSynthBackend.h"
#include "platform/midi/JackMidiBackend.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/SynthBackend.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32 kWoodBlock = 76;
constexpr uint8 kPortNoteOn = 0x90;  // row A plays on channel 1
constexpr uint8 kQmidiarpNoteOn = uint8(0x90 + QmidiarpPeer::kChannel - 1);

struct Options {
  int seconds = 20;
  std::vector<int> periods{64, 256, 1024};
  std::vector<int> tempos{58, 32};
  bool load = false;
  bool qmidiarp = false;  // installed
  std::string table;
  std::string data;
};

struct Scenario {
  int period;
  int tempo;
};

enum PathKind { kPort, kSynth, kQmidiarp, kPathKinds };
const char* const kPathNames[kPathKinds] = {"MIDI port", "synthesizer", "QMidiArp"};
const char* const kShortNames[kPathKinds] = {"port", "synth", "qmarp"};

// One path's figures in a take.
struct PathResult {
  bool measured = false;  // false: the path did not play in this take
  bigtime_t step = 0;     // its own step, in microseconds
  OnsetFigures figures;
  uint64 late = 0, lost = 0;
  uint64 xruns = 0;  // the server's during the take (shown on the synthesizer's line)
};

struct Result {
  Scenario scenario{};
  PathResult paths[kPathKinds];
};

double Micros(double frames) { return frames / kRate * 1e6; }

std::vector<int> ParseList(const char* text) {
  std::vector<int> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) values.push_back(atoi(item.c_str()));
  return values;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (strcmp(arg, "--load") == 0) {
      options->load = true;
      continue;
    }
    if (strcmp(arg, "--seconds") == 0 && value) {
      options->seconds = atoi(value);
    } else if (strcmp(arg, "--periods") == 0 && value) {
      options->periods = ParseList(value);
    } else if (strcmp(arg, "--tempos") == 0 && value) {
      options->tempos = ParseList(value);
    } else if (strcmp(arg, "--table") == 0 && value) {
      options->table = value;
    } else if (strcmp(arg, "--data") == 0 && value) {
      options->data = value;
    } else {
      return false;
    }
    i++;
  }
  return options->seconds >= 3 && !options->periods.empty() && !options->tempos.empty();
}

// The figures of onsets at `frames` on a grid of `step` microseconds, `expected` of them.
PathResult Measure(const std::vector<uint32>& frames, bigtime_t step, size_t expected,
                   uint64 lost) {
  PathResult result;
  result.measured = true;
  result.step = step;
  result.figures = OnsetFigures(frames, double(step) * kRate / 1e6);
  result.lost = lost + (frames.size() < expected ? expected - frames.size() : 0);
  return result;
}

Result Run(const Scenario& scenario, const Options& options) {
  Result result;
  result.scenario = scenario;
  JackServer server(int(kRate), scenario.period);
  if (!server.Start()) {
    fprintf(stderr, "midi_timing: jackd did not start for period %d\n", scenario.period);
    return result;
  }
  JackRecorder port("recorder", 1 << 18);
  JackOnsetRecorder sound;
  if (!port.Open() || !sound.Open("onsets")) return result;
  std::unique_ptr<QmidiarpTake> peer;
  if (options.qmidiarp) {
    peer = std::make_unique<QmidiarpTake>();
    if (!peer->Open(port.PortName())) peer.reset();
  }

  JackMidiBackend* midi = new JackMidiBackend();
  MidiBackend::Install(midi);
  FluidSynthBackend* synth = new FluidSynthBackend(FluidSynthBackend::Mode::kRealTime);
  SynthBackend::Install(synth);

  const bigtime_t step = HeadlessOrlo::StepLength(scenario.tempo);
  const size_t steps = size_t(bigtime_t(options.seconds) * 1'000'000 / step);
  std::vector<uint32> portFrames, soundFrames, peerFrames;
  uint64 portLate = 0, portLost = 0, synthLate = 0, synthLost = 0, xruns = 0;
  {
    HeadlessOrlo orlo;
    if (!synth->WaitUntilLoaded(30'000'000) || synth->DriverName() != "jack") {
      fprintf(stderr, "midi_timing: the synthesizer did not start on JACK\n");
    }
    if (!sound.ListenTo("orlo synth")) fprintf(stderr, "midi_timing: the synthesizer's output was not found\n");
    orlo.Reverb(1);
    orlo.Instrument(1, kModeMidiOut);
    orlo.MidiOut(port.PortName());
    orlo.Instrument(2, 0);
    orlo.Instrument(3, kModePercussion);
    orlo.Mode(2);
    orlo.Tempo(scenario.tempo);
    for (int16 s = 0; s < 16; s++) {
      orlo.Knob(1, s, 60 + s % 12);
      orlo.Knob(3, s, kWoodBlock);
    }
    usleep(500'000);  // previews of the knobs end, the connections settle
    // What was set up before the take (the panel's first control values among it) is not
    // the take's timing.
    const uint64 synthLateBefore = synth->Late();
    const uint64 portLateBefore = midi->TotalLate();
    const size_t portBefore = port.Count();
    const size_t soundBefore = sound.Count();
    const uint64 xrunsBefore = port.Xruns();
    if (peer) peer->Roll();
    orlo.StartStop();
    usleep(useconds_t(bigtime_t(steps) * step - step / 2));
    orlo.StartStop();
    if (peer) peer->Halt();
    usleep(useconds_t(step + 300'000));  // the last step ends, its events reach the port

    std::vector<JackRecorder::Event> events = port.Events();
    for (size_t i = portBefore; i < events.size(); i++) {
      const JackRecorder::Event& e = events[i];
      if (e.bytes[0] == kPortNoteOn) portFrames.push_back(e.frame);
      if (e.bytes[0] == kQmidiarpNoteOn && e.bytes[2] != 0) peerFrames.push_back(e.frame);
    }
    for (size_t i = soundBefore; i < sound.Count(); i++) soundFrames.push_back(sound.At(i).frame);
    portLate = midi->TotalLate() - portLateBefore;
    portLost = midi->TotalLost() + port.Overflow();
    synthLate = synth->Late() - synthLateBefore;
    synthLost = synth->Lost();
    xruns = port.Xruns() - xrunsBefore;
  }
  result.paths[kPort] = Measure(portFrames, step, steps, portLost);
  result.paths[kPort].late = portLate;
  result.paths[kSynth] = Measure(soundFrames, step, steps, synthLost);
  result.paths[kSynth].late = synthLate;
  result.paths[kSynth].xruns = xruns;
  if (peer) {
    // QMidiArp reports nothing it placed late.
    result.paths[kQmidiarp] = Measure(peerFrames, QmidiarpTake::kStep, peer->Due(), 0);
    peer->Close();
  }

  port.Close();
  sound.Close();
  SynthBackend::Install(nullptr);
  MidiBackend::Install(nullptr);
  delete synth;
  // The MIDI backend stays: its endpoint's last callbacks may still reach it.
  return result;
}

// "12.5" or "3", for frames.
std::string Frames(double frames) {
  char text[32];
  snprintf(text, sizeof text, std::fabs(frames - std::round(frames)) < 0.05 ? "%.0f" : "%.1f",
           frames);
  return text;
}

std::string StepLabel(PathKind kind, const Result& r) {
  char text[64];
  if (kind == kQmidiarp)
    snprintf(text, sizeof text, "%.0f ms (%.0f BPM)", double(QmidiarpTake::kStep) / 1000,
             QmidiarpTake::kBeatsPerMinute);
  else
    snprintf(text, sizeof text, "%.0f ms (tempo %d)",
             double(HeadlessOrlo::StepLength(r.scenario.tempo)) / 1000, r.scenario.tempo);
  return text;
}

void PrintHeader() {
  printf("%6s %5s %6s | %-24s | %-24s | %-14s | %8s | %4s %4s %9s\n", "period", "tempo",
         "path", "gap error us p50/p99/max", "fit error us p50/p99/max", "gap/fit p99 fr",
         "drift", "late", "lost", "xruns");
}

void PrintPath(const Result& result, PathKind kind) {
  const PathResult& r = result.paths[kind];
  if (!r.measured) return;
  const Scenario& s = result.scenario;
  const OnsetFigures& f = r.figures;
  if (!f.Valid()) {
    printf("%6d %5d %6s | (no result: %zu onsets)\n", s.period, s.tempo, kShortNames[kind],
           f.Onsets());
    return;
  }
  printf("%6d %5d %6s | %6.1f %6.1f %8.1f   | %6.1f %6.1f %8.1f   | %5s %5s    | %+4.0f ppm | %4llu "
         "%4llu %9llu\n",
         s.period, s.tempo, kShortNames[kind], Micros(f.Gap().At(50)), Micros(f.Gap().At(99)),
         Micros(f.Gap().Max()), Micros(f.Fit().At(50)), Micros(f.Fit().At(99)),
         Micros(f.Fit().Max()), Frames(f.Gap().At(99)).c_str(), Frames(f.Fit().At(99)).c_str(),
         f.DriftPpm(), (unsigned long long)r.late, (unsigned long long)r.lost,
         (unsigned long long)r.xruns);
  fflush(stdout);
}

// "p50 / p99 / max µs (p50 / p99 / max frames)"
std::string Cell(const Percentiles& frames) {
  char text[128];
  snprintf(text, sizeof text, "%.1f / %.1f / %.1f µs (%s / %s / %s frames)",
           Micros(frames.At(50)), Micros(frames.At(99)), Micros(frames.Max()),
           Frames(frames.At(50)).c_str(), Frames(frames.At(99)).c_str(),
           Frames(frames.Max()).c_str());
  return text;
}

void WriteTable(const std::string& path, const std::vector<Result>& results) {
  std::ofstream out(path);
  out << "| JACK period | path | step | gap error p50 / p99 / max | fit error p50 / p99 / max "
         "| drift | late | lost | xruns |\n|---|---|---|---|---|---|---|---|---|\n";
  for (const Result& r : results) {
    for (int k = 0; k < kPathKinds; k++) {
      const PathKind kind = PathKind(k);
      const PathResult& p = r.paths[kind];
      if (!p.measured) continue;
      out << "| " << r.scenario.period << " frames | " << kPathNames[kind] << " | "
          << StepLabel(kind, r) << " | ";
      if (!p.figures.Valid()) {
        out << "no result (" << p.figures.Onsets() << " onsets) | | | | |\n";
        continue;
      }
      char drift[32];
      snprintf(drift, sizeof drift, "%+.1f ppm", p.figures.DriftPpm());
      out << Cell(p.figures.Gap()) << " | " << Cell(p.figures.Fit()) << " | " << drift << " | "
          << (kind == kQmidiarp ? "–" : std::to_string(p.late)) << " | " << p.lost << " | "
          << (kind == kSynth ? std::to_string(p.xruns) : "–") << " |\n";
    }
  }
}

// One line per period: for each tempo, the fit error p99 and max of the port, the
// synthesizer and QMidiArp (in the same take), in microseconds; NaN where a path has none.
void WriteData(const std::string& path, const Options& options, const std::vector<Result>& results) {
  std::ofstream out(path);
  out << "# period";
  for (int tempo : options.tempos)
    for (const char* name : kShortNames) out << " " << name << "_p99_t" << tempo << " " << name << "_max_t" << tempo;
  out << "\n";
  for (int period : options.periods) {
    out << period;
    for (int tempo : options.tempos) {
      for (const Result& r : results) {
        if (r.scenario.period != period || r.scenario.tempo != tempo) continue;
        for (const PathResult& p : r.paths) {
          if (p.figures.Valid())
            out << " " << Micros(p.figures.Fit().At(99)) << " " << Micros(p.figures.Fit().Max());
          else
            out << " NaN NaN";
        }
      }
    }
    out << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    fprintf(stderr,
            "usage: midi_timing_bench [--seconds N (>= 3)] [--periods 64,256,1024] "
            "[--tempos 58,32] [--load] [--table FILE] [--data FILE]\n");
    return 2;
  }
  CpuLoad load;
  if (options.load && !load.Start()) {
    fprintf(stderr, "midi_timing: --load needs stress-ng\n");
    return 2;
  }
  options.qmidiarp = QmidiarpPeer::Installed();
  printf("Note timing of the whole instrument, JACK dummy server at 48 kHz, %d s per take%s\n",
         options.seconds, options.load ? ", every core busy" : "");
  if (options.qmidiarp)
    printf("QMidiArp plays sixteenths at %.0f BPM in the same server during every take\n\n",
           QmidiarpTake::kBeatsPerMinute);
  else
    printf("QMidiArp is not installed: the takes run without it\n\n");
  PrintHeader();
  std::vector<Result> results;
  for (int tempo : options.tempos) {
    for (int period : options.periods) {
      Result r = Run(Scenario{period, tempo}, options);
      for (int k = 0; k < kPathKinds; k++) PrintPath(r, PathKind(k));
      results.push_back(r);
    }
  }
  if (!options.table.empty()) WriteTable(options.table, results);
  if (!options.data.empty()) WriteData(options.data, options, results);
  return 0;
}
