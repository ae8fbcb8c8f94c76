// Note timing of the whole instrument: the real step clock and note output (the headless
// instrument, played as its panel plays it) into a private JACK dummy server at 48 kHz.
//
// Each run plays two rows at once for a while in Repeat:
//   row A on "midiout", connected to a recording client that logs the frame of every
//         note-on at the port;
//   row C on "Percussion" in the built-in synthesizer (a wood block, reverb "None"), whose
//         JACK output goes to a client that logs the frame where each sound starts.
// Runs go over JACK periods and tempo values; a step lasts (1500 / (2 tempo + 4) + 1) ten
// millisecond ticks: tempo 58 is 130 ms (6240 frames, not a whole number of the
// synthesizer's 64-frame blocks), tempo 32 is 230 ms, tempo 61 is 120 ms (5760 frames, a
// whole number of blocks).
//
// Figures per run and per path (port, synth):
//   gap error   |spacing of consecutive onsets - the step length|
//   fit error   |residual of a straight-line fit of onset frame against step index|: the
//               error against the run's own grid, whatever the phase and rate
//   late, lost  events placed after their frame; events dropped or onsets missing
//   underruns   synthesizer: frames its audio callback found not rendered in time
// The first onset of each path is left out (the first sound of a run is its warm-up).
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
#include <sstream>
#include <string>
#include <vector>

#include "codes/RowMode.h"
#include "harness/HeadlessOrlo.h"
#include "harness/JackOnsetRecorder.h"
#include "bench/midi_timing/CpuLoad.h"
#include "bench/support/Percentiles.h"
#include "harness/JackRecorder.h"
#include "harness/JackServer.h"
#include "platform/midi/FluidSynthBackend.h"
#include "platform/midi/JackMidiBackend.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/SynthBackend.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32 kWoodBlock = 76;

struct Options {
  int seconds = 20;
  std::vector<int> periods{64, 256, 1024};
  std::vector<int> tempos{58, 32};
  bool load = false;
  std::string table;
  std::string data;
};

struct Scenario {
  int period;
  int tempo;
};

// One path's figures, in microseconds.
struct PathResult {
  size_t onsets = 0, expected = 0;
  double gapP50 = 0, gapP99 = 0, gapMax = 0;
  double fitP50 = 0, fitP99 = 0, fitMax = 0;
  uint64 late = 0, lost = 0;
  uint64 underruns = 0;  // synthesizer: frames the audio callback found missing
  bool ok = false;
};

struct Result {
  Scenario scenario{};
  PathResult port, synth;
};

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

// The figures of onsets at `frames` on a grid of `step` microseconds.
PathResult Measure(const std::vector<uint32>& frames, bigtime_t step, size_t expected) {
  PathResult result;
  result.onsets = frames.size();
  result.expected = expected;
  if (frames.size() < 4) return result;
  std::vector<double> gaps, byFrame;
  for (size_t i = 2; i < frames.size(); i++) {
    const double spacing = double(int64(frames[i] - frames[i - 1])) / kRate * 1e6;
    gaps.push_back(std::fabs(spacing - double(step)));
  }
  for (size_t i = 1; i < frames.size(); i++)
    byFrame.push_back(double(int64(frames[i] - frames[1])) / kRate * 1e6);
  Percentiles gap(gaps);
  Percentiles fit(Percentiles::LineFitResiduals(byFrame));
  result.gapP50 = gap.At(50);
  result.gapP99 = gap.At(99);
  result.gapMax = gap.Max();
  result.fitP50 = fit.At(50);
  result.fitP99 = fit.At(99);
  result.fitMax = fit.Max();
  result.ok = true;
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
  JackRecorder port("recorder");
  JackOnsetRecorder sound;
  if (!port.Open() || !sound.Open("onsets")) return result;

  JackMidiBackend* midi = new JackMidiBackend();
  MidiBackend::Install(midi);
  FluidSynthBackend* synth = new FluidSynthBackend(FluidSynthBackend::Mode::kRealTime);
  SynthBackend::Install(synth);

  const bigtime_t step = HeadlessOrlo::StepLength(scenario.tempo);
  const size_t steps = size_t(bigtime_t(options.seconds) * 1'000'000 / step);
  std::vector<uint32> portFrames, soundFrames;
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
    // What was set up before the run (the panel's first control values among it) is not
    // the run's timing.
    const uint64 synthLateBefore = synth->Late();
    const uint64 portLateBefore = midi->TotalLate();
    const size_t portBefore = port.Count();
    const size_t soundBefore = sound.Count();
    orlo.StartStop();
    usleep(useconds_t(bigtime_t(steps) * step - step / 2));
    orlo.StartStop();
    usleep(useconds_t(step + 300'000));  // the last step ends, its events reach the port

    std::vector<JackRecorder::Event> events = port.Events();
    for (size_t i = portBefore; i < events.size(); i++)
      if ((events[i].bytes[0] & 0xf0) == 0x90) portFrames.push_back(events[i].frame);
    for (size_t i = soundBefore; i < sound.Count(); i++) soundFrames.push_back(sound.At(i).frame);
    result.port.late = midi->TotalLate() - portLateBefore;
    result.port.lost = midi->TotalLost() + port.Overflow();
    result.synth.late = synth->Late() - synthLateBefore;
    result.synth.lost = synth->Lost();
    result.synth.underruns = synth->Underruns();
  }
  result.port = [&] {
    PathResult r = Measure(portFrames, step, steps);
    r.late = result.port.late;
    r.lost = result.port.lost + (portFrames.size() < steps ? steps - portFrames.size() : 0);
    return r;
  }();
  result.synth = [&] {
    PathResult r = Measure(soundFrames, step, steps);
    r.late = result.synth.late;
    r.lost = result.synth.lost + (soundFrames.size() < steps ? steps - soundFrames.size() : 0);
    r.underruns = result.synth.underruns;
    return r;
  }();

  port.Close();
  sound.Close();
  SynthBackend::Install(nullptr);
  MidiBackend::Install(nullptr);
  delete synth;
  // The MIDI backend stays: its endpoint's last callbacks may still reach it.
  return result;
}

void PrintHeader() {
  printf("%6s %5s %6s %6s | %-24s | %-24s | %4s %4s %9s\n", "period", "tempo", "step", "path",
         "gap error us p50/p99/max", "fit error us p50/p99/max", "late", "lost", "underruns");
}

void PrintPath(const Scenario& s, const char* name, const PathResult& r) {
  const double stepMs = double(HeadlessOrlo::StepLength(s.tempo)) / 1000.0;
  if (!r.ok) {
    printf("%6d %5d %4.0fms %6s | (no result: %zu onsets)\n", s.period, s.tempo, stepMs, name,
           r.onsets);
    return;
  }
  printf("%6d %5d %4.0fms %6s | %6.1f %6.1f %8.1f   | %6.1f %6.1f %8.1f   | %4llu %4llu %9llu\n",
         s.period, s.tempo, stepMs, name, r.gapP50, r.gapP99, r.gapMax, r.fitP50, r.fitP99,
         r.fitMax, (unsigned long long)r.late, (unsigned long long)r.lost,
         (unsigned long long)r.underruns);
  fflush(stdout);
}

void WriteTable(const std::string& path, const std::vector<Result>& results) {
  std::ofstream out(path);
  out << "| JACK period | step | path | gap error p50 / p99 / max | fit error p50 / p99 / max "
         "| late | lost | underruns |\n|---|---|---|---|---|---|---|---|\n";
  char line[256];
  for (const Result& r : results) {
    const double stepMs = double(HeadlessOrlo::StepLength(r.scenario.tempo)) / 1000.0;
    const PathResult* paths[] = {&r.port, &r.synth};
    const char* names[] = {"MIDI port", "synthesizer"};
    for (int i = 0; i < 2; i++) {
      const PathResult& p = *paths[i];
      snprintf(line, sizeof line,
               "| %d frames | %.0f ms (tempo %d) | %s | %.1f / %.1f / %.1f µs | %.1f / %.1f / "
               "%.1f µs | %llu | %llu | %s |\n",
               r.scenario.period, stepMs, r.scenario.tempo, names[i], p.gapP50, p.gapP99,
               p.gapMax, p.fitP50, p.fitP99, p.fitMax, (unsigned long long)p.late,
               (unsigned long long)p.lost,
               i == 0 ? "–" : (std::to_string(p.underruns) + " frames").c_str());
      out << line;
    }
  }
}

// One line per period: for each tempo, port fit p99 and max, synthesizer fit p99 and max.
void WriteData(const std::string& path, const Options& options, const std::vector<Result>& results) {
  std::ofstream out(path);
  out << "# period";
  for (int tempo : options.tempos)
    out << " port_p99_t" << tempo << " port_max_t" << tempo << " synth_p99_t" << tempo
        << " synth_max_t" << tempo;
  out << "\n";
  for (int period : options.periods) {
    out << period;
    for (int tempo : options.tempos) {
      for (const Result& r : results) {
        if (r.scenario.period != period || r.scenario.tempo != tempo) continue;
        out << " " << r.port.fitP99 << " " << r.port.fitMax << " " << r.synth.fitP99 << " "
            << r.synth.fitMax;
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
  printf("Note timing of the whole instrument, JACK dummy server at 48 kHz, %d s per run%s\n\n",
         options.seconds, options.load ? ", every core busy" : "");
  PrintHeader();
  std::vector<Result> results;
  for (int tempo : options.tempos) {
    for (int period : options.periods) {
      Result r = Run(Scenario{period, tempo}, options);
      PrintPath(r.scenario, "port", r.port);
      PrintPath(r.scenario, "synth", r.synth);
      results.push_back(r);
    }
  }
  if (!options.table.empty()) WriteTable(options.table, results);
  if (!options.data.empty()) WriteData(options.data, options, results);
  return 0;
}
