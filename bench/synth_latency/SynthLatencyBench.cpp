// The built-in synthesizer against the MIDI port: the whole instrument (headless) on a
// private JACK dummy server at 48 kHz plays, in Repeat, row A on "midiout" and row B on the
// built-in synthesizer, the same note at every step (a wood block, GM program 116, reverb
// "None"). The port's output goes to a recording client (the frame of every note-on) and to
// Debian's standalone fluidsynth (the same soundfont and program, reverb and chorus off) in
// the same server; a client finds where each sound starts in the built-in synthesizer's
// output and another in fluidsynth's.
//
// For every note-on at the port, the distance in frames to the onset of its sound (the
// nearest onset within half a step), for each synthesizer: min / p50 / p99 / max over the
// take, and each start's p50 (the instrument is started several times in a take, to show
// that the distance is the same at every start). The onset includes the wood block's own
// attack up to the detection threshold, the same for both synthesizers. Also: the server's
// xruns during the take, and the tick-to-sound latency of the built-in synthesizer (the
// port's latency, one period and 3 ms, plus that p50).
//
//   synth_latency_bench [--seconds N per start] [--starts N] [--periods 64,256,1024]
//                       [--tempo T] [--table FILE]
#include <jack/jack.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/Percentiles.h"
#include "codes/RowMode.h"
#include "harness/FluidSynthPeer.h"
#include "harness/HeadlessOrlo.h"
#include "harness/JackOnsetRecorder.h"
#include "harness/JackRecorder.h"
#include "harness/JackServer.h"
#include "platform/midi/FluidSynthBackend.h"
#include "platform/midi/JackMidiBackend.h"
#include "platform/midi/JackProducerPort.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/SynthBackend.h"

namespace {

constexpr int kRate = 48000;
constexpr int16 kWoodBlock = 115;  // GM program 116, counted from 0
constexpr int32 kNote = 72;

struct Options {
  int seconds = 8;
  int starts = 3;
  std::vector<int> periods{64, 256, 1024};
  int tempo = 32;
  std::string table;
};

// One synthesizer's distances from the port's note-ons to its onsets, in frames.
struct Path {
  std::vector<double> all;
  std::vector<double> startMedians;
  size_t missing = 0;  // note-ons with no onset near them
};

struct Take {
  int period = 0;
  bool ran = false;
  bool peer = false;
  size_t notes = 0;
  Path ours, theirs;
  uint64 xruns = 0;
  int32 portLatency = 0;  // frames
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
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* arg = argv[i];
    const char* value = argv[i + 1];
    if (strcmp(arg, "--seconds") == 0) {
      options->seconds = atoi(value);
    } else if (strcmp(arg, "--starts") == 0) {
      options->starts = atoi(value);
    } else if (strcmp(arg, "--periods") == 0) {
      options->periods = ParseList(value);
    } else if (strcmp(arg, "--tempo") == 0) {
      options->tempo = atoi(value);
    } else if (strcmp(arg, "--table") == 0) {
      options->table = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && options->seconds >= 2 && options->starts >= 1 &&
         !options->periods.empty();
}

// The distances from each note-on to the nearest onset within half a step.
void Match(const std::vector<uint32>& noteOns, const std::vector<uint32>& onsets, double halfStep,
           Path* path) {
  std::vector<double> these;
  for (uint32 note : noteOns) {
    bool found = false;
    double best = 0;
    for (uint32 onset : onsets) {
      const double d = double(int32(onset - note));
      if (d > -halfStep && d < halfStep && (!found || std::abs(d) < std::abs(best))) {
        best = d;
        found = true;
      }
    }
    if (found)
      these.push_back(best);
    else
      path->missing++;
  }
  if (!these.empty()) path->startMedians.push_back(Percentiles(these).At(50));
  path->all.insert(path->all.end(), these.begin(), these.end());
}

// Connects every output feeding `input` to `also` as well.
bool AlsoFeed(const std::string& input, const char* also) {
  jack_status_t status;
  jack_client_t* client = jack_client_open("synth-latency-patch", JackNoStartServer, &status);
  if (client == nullptr) return false;
  bool connected = false;
  jack_port_t* port = jack_port_by_name(client, input.c_str());
  if (const char** sources = port != nullptr ? jack_port_get_all_connections(client, port) : nullptr) {
    for (int i = 0; sources[i] != nullptr; i++)
      connected = jack_connect(client, sources[i], also) == 0 || connected;
    jack_free(sources);
  }
  jack_client_close(client);
  return connected;
}

std::vector<uint32> OnsetsSince(const JackOnsetRecorder& recorder, size_t from) {
  std::vector<uint32> frames;
  for (size_t i = from; i < recorder.Count(); i++) frames.push_back(recorder.At(i).frame);
  return frames;
}

Take Run(int period, const Options& options) {
  Take take;
  take.period = period;
  take.portLatency = JackProducerPort::LatencyFor(jack_nframes_t(period), kRate);
  JackServer server(kRate, period);
  if (!server.Start()) {
    fprintf(stderr, "synth_latency: jackd did not start for period %d\n", period);
    return take;
  }
  JackRecorder port("recorder", 1 << 16);
  JackOnsetRecorder ours, theirs;
  if (!port.Open() || !ours.Open("onsets") || !theirs.Open("peer-onsets")) return take;

  auto* midi = new JackMidiBackend();
  MidiBackend::Install(midi);
  auto* synth = new FluidSynthBackend(FluidSynthBackend::Mode::kRealTime);
  SynthBackend::Install(synth);
  FluidSynthPeer peer;
  const bigtime_t step = HeadlessOrlo::StepLength(options.tempo);
  const double halfStep = double(step) * kRate / 2e6;
  {
    HeadlessOrlo orlo;
    if (!synth->WaitUntilLoaded(30'000'000) || synth->DriverName() != "jack") {
      fprintf(stderr, "synth_latency: the synthesizer did not start on JACK\n");
      return take;
    }
    if (!ours.ListenTo("orlo synth")) fprintf(stderr, "synth_latency: the synthesizer's output was not found\n");
    take.peer = FluidSynthPeer::Installed() && peer.Start(synth->SoundFontPath(), kWoodBlock) &&
                theirs.ListenTo(FluidSynthPeer::Client());
    orlo.Reverb(1);
    orlo.Instrument(1, kModeMidiOut);
    orlo.MidiOut(port.PortName());
    orlo.Instrument(2, kWoodBlock);
    orlo.Instrument(3, kModeOff);
    orlo.Mode(2);
    orlo.Tempo(options.tempo);
    for (int16 s = 0; s < 16; s++) {
      orlo.Knob(1, s, kNote);
      orlo.Knob(2, s, kNote);
    }
    usleep(800'000);  // previews end, the connections settle
    if (take.peer && !AlsoFeed(port.PortName(), FluidSynthPeer::MidiInput())) take.peer = false;
    const uint64 xrunsBefore = port.Xruns();
    for (int start = 0; start < options.starts; start++) {
      const size_t portBefore = port.Count();
      const size_t oursBefore = ours.Count();
      const size_t theirsBefore = theirs.Count();
      orlo.StartStop();
      usleep(useconds_t(options.seconds) * 1'000'000);
      orlo.StartStop();
      usleep(useconds_t(step + 500'000));  // the last step ends and fades
      std::vector<uint32> noteOns;
      std::vector<JackRecorder::Event> events = port.Events();
      for (size_t i = portBefore; i < events.size(); i++)
        if (events[i].bytes[0] == 0x90 && events[i].bytes[2] != 0) noteOns.push_back(events[i].frame);
      take.notes += noteOns.size();
      Match(noteOns, OnsetsSince(ours, oursBefore), halfStep, &take.ours);
      if (take.peer) Match(noteOns, OnsetsSince(theirs, theirsBefore), halfStep, &take.theirs);
    }
    take.xruns = port.Xruns() - xrunsBefore;
    take.ran = true;
  }
  peer.Stop();
  port.Close();
  ours.Close();
  theirs.Close();
  SynthBackend::Install(nullptr);
  MidiBackend::Install(nullptr);
  delete synth;
  // The MIDI backend stays: its endpoint's last callbacks may still reach it.
  return take;
}

std::string Figures(const Path& path) {
  if (path.all.empty()) return "no onsets";
  const Percentiles p(path.all);
  char text[96];
  snprintf(text, sizeof text, "%5.0f / %5.0f / %5.0f / %5.0f", p.Min(), p.At(50), p.At(99),
           p.Max());
  return text;
}

std::string Starts(const Path& path) {
  std::string text;
  for (double median : path.startMedians) {
    if (!text.empty()) text += ", ";
    char number[16];
    snprintf(number, sizeof number, "%.0f", median);
    text += number;
  }
  return text;
}

void Print(const Take& take) {
  if (!take.ran) {
    printf("%6d | (no result)\n", take.period);
    return;
  }
  const double p50 = take.ours.all.empty() ? 0 : Percentiles(take.ours.all).At(50);
  printf("%6d | %-11s | %5zu | %-27s | %-18s | %7zu | %5llu | %5d + %4.0f = %5.0f (%.1f ms)\n",
         take.period, "built-in", take.notes, Figures(take.ours).c_str(), Starts(take.ours).c_str(),
         take.ours.missing, (unsigned long long)take.xruns, take.portLatency, p50,
         take.portLatency + p50, (take.portLatency + p50) * 1000.0 / kRate);
  if (take.peer)
    printf("%6d | %-11s | %5zu | %-27s | %-18s | %7zu | %5llu |\n", take.period, "fluidsynth",
           take.notes, Figures(take.theirs).c_str(), Starts(take.theirs).c_str(), take.theirs.missing,
           (unsigned long long)take.xruns);
  else
    printf("%6d | %-11s | (standalone fluidsynth not installed or not started)\n", take.period,
           "fluidsynth");
  fflush(stdout);
}

void WriteTable(const std::string& path, const std::vector<Take>& takes) {
  std::ofstream out(path);
  out << "| JACK period | synthesizer | note-ons | port note-on → onset, frames: min / p50 / p99 / "
         "max | p50 of each start | no onset | xruns | tick → sound (built-in, p50) |\n"
         "|---|---|---|---|---|---|---|---|\n";
  for (const Take& t : takes) {
    if (!t.ran) continue;
    const double p50 = t.ours.all.empty() ? 0 : Percentiles(t.ours.all).At(50);
    char latency[64];
    snprintf(latency, sizeof latency, "%.0f frames (%.1f ms)", t.portLatency + p50,
             (t.portLatency + p50) * 1000.0 / kRate);
    out << "| " << t.period << " frames | built-in | " << t.notes << " | " << Figures(t.ours)
        << " | " << Starts(t.ours) << " | " << t.ours.missing << " | " << t.xruns << " | "
        << latency << " |\n";
    if (t.peer)
      out << "| " << t.period << " frames | fluidsynth | " << t.notes << " | " << Figures(t.theirs)
          << " | " << Starts(t.theirs) << " | " << t.theirs.missing << " | " << t.xruns
          << " | |\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    fprintf(stderr,
            "usage: synth_latency_bench [--seconds N (>= 2) per start] [--starts N] "
            "[--periods 64,256,1024] [--tempo T] [--table FILE]\n");
    return 2;
  }
  printf("The built-in synthesizer against the MIDI port, JACK dummy server at %d Hz, %d starts "
         "of %d s per period, %.0f ms steps\n",
         kRate, options.starts, options.seconds, double(HeadlessOrlo::StepLength(options.tempo)) / 1000);
  printf("(frames from each note-on at the port to the onset of its sound; fluidsynth: Debian's "
         "standalone program fed by the port)\n\n");
  printf("%6s | %-11s | %5s | %-27s | %-18s | %7s | %5s | %s\n", "period", "synth", "notes",
         "min /   p50 /   p99 /   max", "p50 of each start", "missing", "xruns",
         "tick -> sound: port latency + p50");
  std::vector<Take> takes;
  for (int period : options.periods) {
    takes.push_back(Run(period, options));
    Print(takes.back());
  }
  if (!options.table.empty()) WriteTable(options.table, takes);
  return 0;
}
