// How soon the whole instrument is back when its JACK server returns. The headless
// instrument (the real application, step clock, note output, JACK MIDI port and built-in
// synthesizer, played as the panel plays it) runs on a private JACK dummy server at 48 kHz
// and 256 frames, in Repeat, with row A on "midiout" (a note on every step, key 60 + step)
// and its port connected, through the Midi Connection choice, to a recording client, and
// row C on "Percussion" in the synthesizer (a wood block on every step, reverb "None").
//
// Each run kills the server (SIGKILL, as a crash would), waits a moment (1 s, plus a share
// of the JACK watch's interval that grows over the runs, so that the restarts fall all over
// the watch's cycle), starts it again under the same name and opens on it at once a
// patchbay's view, then (on a thread of their own, while the view looks) the recording
// client and a client that hears where sounds start. From the moment the new server first
// accepted a client (JackServer::AcceptedAt), the view looks every millisecond and times
//   (a) port        the instrument's MIDI port exists again under its name
//   (b) connection  the port is connected to the recorder again
//   (c) note-on     the first note-on from the port has reached the recorder
//   (d) synth       the built-in synthesizer's JACK output exists again
//   (e) sound       the first sound from it (the benchmark connects to it once it exists)
// and then listens for a second more: a note-on less than half a step after the one before
// is *doubled*, a gap of more than one and a half steps *missed* a step. Whether the clock
// kept ticking through the outage shows in the keys: the first note-on after the return
// must be the step that the last one before the kill, plus the steps of the time between
// them, makes; how far it lies off that grid is the grid's *shift*.
//
// A second case starts the instrument with no server (already playing), starts the server
// a moment later and times (a), (d) and (e) the same way; (b) and (c) have no meaning
// there, as no input could be chosen while no server ran.
//
//   jack_return_bench [--runs N] [--first N] [--tempo T]
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/Percentiles.h"
#include "codes/RowMode.h"
#include "harness/HeadlessOrlo.h"
#include "harness/JackInspector.h"
#include "harness/JackOnsetRecorder.h"
#include "harness/JackRecorder.h"
#include "harness/JackServer.h"
#include "platform/midi/FluidSynthBackend.h"
#include "platform/midi/JackMidiBackend.h"
#include "platform/midi/JackServerWatch.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/SynthBackend.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr int kPeriod = 256;
constexpr int kFirstKey = 60;  // step s plays key 60 + s
constexpr int kSteps = 16;
constexpr int32 kWoodBlock = 76;
constexpr const char* kSynthClient = "orlo synth";
constexpr const char* kSynthPort = "orlo synth:left";
constexpr auto kGiveUp = std::chrono::seconds(10);
constexpr auto kListenAfter = std::chrono::seconds(1);

struct Options {
  int runs = 10;
  int first = 3;
  int tempo = 58;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const int value = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--runs") == 0)
      options->runs = value;
    else if (strcmp(argv[i], "--first") == 0)
      options->first = value;
    else if (strcmp(argv[i], "--tempo") == 0)
      options->tempo = value;
    else
      return false;
  }
  return argc % 2 == 1 && options->runs >= 1 && options->first >= 0 && options->tempo >= 0 &&
         options->tempo <= 127;
}

double Ms(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

bool IsNoteOn(const JackRecorder::Event& event) {
  return event.size == 3 && (event.bytes[0] & 0xf0) == 0x90 && event.bytes[2] > 0;
}

std::vector<JackRecorder::Event> NoteOns(const JackRecorder& recorder) {
  std::vector<JackRecorder::Event> ons;
  for (const JackRecorder::Event& event : recorder.Events())
    if (IsNoteOn(event)) ons.push_back(event);
  return ons;
}

// What one return measured; an empty figure did not come within kGiveUp.
struct Return {
  std::optional<double> port, connection, noteOn, synth, sound;  // ms after the server accepted
  double firstLook = 0;        // ms after the server accepted: no figure can be smaller
  bool firstLookLate = false;  // the port was there at the first look: (a) is an upper bound
  int doubled = 0, missed = 0;
  std::optional<bool> stepKept;  // the first note-on after the return on the clock's grid
  double shift = 0;              // ms off that grid
};

// The benchmark's clients on a server that has just started, and what they see.
class Watcher {
public:
  // The view at once; the recorders on a thread of their own, which Time() waits for.
  bool Open() {
    fRecorder = std::make_unique<JackRecorder>("recorder");
    fSound = std::make_unique<JackOnsetRecorder>();
    fListening = false;
    fRecordersOpen = false;
    if (!fInspector.Open()) return false;
    fOpener = std::thread([this] {
      fRecordersOpened = fRecorder->Open() && fSound->Open("onsets");
      fRecordersOpen.store(true, std::memory_order_release);
    });
    return true;
  }
  // After the server was killed under them.
  void Abandon() {
    fRecorder->Abandon();
    fSound->Abandon();
    fInspector.Abandon();
  }
  void Close() {
    fRecorder.reset();
    fSound.reset();
    fInspector.Close();
  }
  JackRecorder& Recorder() { return *fRecorder; }

  // Looks every millisecond until each wanted figure has come or kGiveUp has passed; false
  // when the recorders did not open.
  bool Time(Clock::time_point up, const std::string& port, bool connected, Return* r) {
    const Clock::time_point end = up + kGiveUp;
    bool firstLook = true;
    for (;;) {
      const Clock::time_point now = Clock::now();
      const double at = Ms(now - up);
      if (firstLook) r->firstLook = at;
      if (!r->port && fInspector.PortExists(port)) {
        r->port = at;
        r->firstLookLate = firstLook;
      }
      if (!r->synth && fInspector.PortExists(kSynthPort)) r->synth = at;
      firstLook = false;
      if (fRecordersOpen.load(std::memory_order_acquire)) {
        if (!WaitForRecorders()) return false;
        if (connected && !r->connection && fInspector.Connected(port, fRecorder->PortName()))
          r->connection = at;
        if (connected && !r->noteOn && !NoteOns(*fRecorder).empty()) r->noteOn = at;
        if (r->synth && !fListening) fListening = fSound->ListenTo(kSynthClient);
        if (!r->sound && fSound->SoundingFrames() > 0) r->sound = at;
      }
      const bool done =
          r->port && r->sound && (!connected || (r->connection && r->noteOn));
      if (done || now > end) break;
      usleep(1000);
    }
    return WaitForRecorders();
  }
  bool WaitForRecorders() {
    if (fOpener.joinable()) fOpener.join();
    return fRecordersOpened;
  }

private:
  std::unique_ptr<JackRecorder> fRecorder;
  std::unique_ptr<JackOnsetRecorder> fSound;
  std::thread fOpener;
  std::atomic<bool> fRecordersOpen{false};
  bool fRecordersOpened = false;  // written by fOpener before fRecordersOpen
  bool fListening = false;
  JackInspector fInspector;
};

// The note-ons after a return: doubled and missed steps, and whether the first one lies on
// the grid of `before`, the last note-on before the kill.
void Count(const std::vector<JackRecorder::Event>& after,
           const std::optional<JackRecorder::Event>& before, bigtime_t step, Return* r) {
  const double stepUs = double(step);
  for (size_t i = 1; i < after.size(); i++) {
    const double gap = double(after[i].time) - double(after[i - 1].time);
    if (gap < stepUs / 2) r->doubled++;
    if (gap > stepUs * 1.5) r->missed += int(std::lround(gap / stepUs)) - 1;
  }
  if (!before || after.empty()) return;
  const double between = double(after.front().time) - double(before->time);
  const long steps = std::lround(between / stepUs);
  const int expected = int((before->bytes[1] - kFirstKey + steps) % kSteps);
  r->stepKept = after.front().bytes[1] - kFirstKey == expected;
  r->shift = (between - double(steps) * stepUs) / 1000.0;
}

// Row A on "midiout" (connected to `input` when one is given) and row C on the wood block,
// a note on every step, in Repeat at `tempo`.
void Play(HeadlessOrlo& orlo, int tempo, const std::string& input) {
  orlo.Reverb(1);
  orlo.Instrument(1, kModeMidiOut);
  if (!input.empty()) orlo.MidiOut(input);
  orlo.Instrument(3, kModePercussion);
  orlo.Mode(2);
  orlo.Tempo(tempo);
  for (int16 s = 0; s < kSteps; s++) {
    orlo.Knob(1, s, kFirstKey + s);
    orlo.Knob(3, s, kWoodBlock);
  }
  usleep(300'000);  // the knobs' previews end
  orlo.StartStop();
}

// A moment between 1 s and 1 s plus the watch's interval, spread over the runs.
void WaitAMoment(int run, int runs) {
  usleep(useconds_t(1'000'000 + JackServerWatch::kInterval * run / runs));
}

void PrintFigure(const char* label, const std::vector<Return>& returns,
                 std::optional<double> Return::*figure) {
  std::vector<double> values;
  for (const Return& r : returns)
    if (r.*figure) values.push_back(*(r.*figure));
  if (values.empty()) {
    printf("  %-40s none within %lld s in %zu runs\n", label, (long long)kGiveUp.count(),
           returns.size());
    return;
  }
  const Percentiles p(values);
  printf("  %-40s p50 %7.1f ms   max %7.1f ms", label, p.At(50), p.Max());
  if (values.size() < returns.size())
    printf("   (not back within %lld s in %zu of %zu runs)", (long long)kGiveUp.count(),
           returns.size() - values.size(), returns.size());
  printf("\n");
}

// "  123.4", or "      -" for a figure that never came.
std::string Cell(const std::optional<double>& value) {
  char cell[24];
  if (value)
    snprintf(cell, sizeof cell, "%7.1f", *value);
  else
    snprintf(cell, sizeof cell, "%7s", "-");
  return cell;
}

void PrintRun(int run, const Return& r) {
  printf("  run %2d (ms): port %s  connection %s  note-on %s  synth %s  sound %s", run + 1,
         Cell(r.port).c_str(), Cell(r.connection).c_str(), Cell(r.noteOn).c_str(),
         Cell(r.synth).c_str(), Cell(r.sound).c_str());
  if (r.stepKept) printf("  step %s, shift %+.1f ms", *r.stepKept ? "kept" : "LOST", r.shift);
  if (r.doubled || r.missed) printf("  doubled %d missed %d", r.doubled, r.missed);
  if (r.firstLookLate) printf("  (port there at the first look)");
  printf("\n");
  fflush(stdout);
}

// What the runs of a case measured; (b), (c) and the note counts when the port was
// `connected` to the recorder.
void PrintFigures(const std::vector<Return>& returns, bool connected) {
  PrintFigure("(a) the port there under its name", returns, &Return::port);
  if (connected) {
    PrintFigure("(b) its connection to the recorder back", returns, &Return::connection);
    PrintFigure("(c) its first note-on at the recorder", returns, &Return::noteOn);
  }
  PrintFigure("(d) the synthesizer's output on JACK", returns, &Return::synth);
  PrintFigure("(e) the synthesizer's first sound there", returns, &Return::sound);
  int doubled = 0, missed = 0, kept = 0, judged = 0, early = 0;
  std::vector<double> shifts, looks;
  for (const Return& r : returns) {
    looks.push_back(r.firstLook);
    doubled += r.doubled;
    missed += r.missed;
    early += r.firstLookLate;
    if (r.stepKept) {
      judged++;
      kept += *r.stepKept;
      shifts.push_back(std::fabs(r.shift));
    }
  }
  if (connected)
    printf("  note-ons doubled after the returns: %d; steps missed: %d\n", doubled, missed);
  if (judged > 0) {
    const Percentiles p(shifts);
    printf("  clock on its grid through the outage: %d of %d runs (|shift| p50 %.1f ms, max %.1f ms)\n",
           kept, judged, p.At(50), p.Max());
  }
  const Percentiles look(looks);
  printf("  the benchmark's first look came p50 %.1f ms, max %.1f ms after the server accepted "
         "its first client\n  (no figure can be smaller); the port was already there then in %d "
         "of %zu runs\n",
         look.At(50), look.Max(), early, returns.size());
}

FluidSynthBackend* InstallSynth() {
  auto* synth = new FluidSynthBackend(FluidSynthBackend::Mode::kRealTime);
  SynthBackend::Install(synth);
  return synth;
}

void RemoveSynth(FluidSynthBackend* synth) {
  SynthBackend::Install(nullptr);
  delete synth;
}

// The server killed under the playing instrument and started again, `runs` times.
std::vector<Return> KilledAndStarted(const Options& options) {
  std::vector<Return> returns;
  JackServer server(kRate, kPeriod);
  Watcher watcher;
  if (!server.Start() || !watcher.Open() || !watcher.WaitForRecorders()) {
    fprintf(stderr, "jack_return: jackd did not start\n");
    return returns;
  }
  const bigtime_t step = HeadlessOrlo::StepLength(options.tempo);
  FluidSynthBackend* synth = InstallSynth();
  {
    HeadlessOrlo orlo;
    if (!synth->WaitUntilLoaded(30'000'000) || synth->DriverName() != "jack")
      fprintf(stderr, "jack_return: the synthesizer did not start on JACK\n");
    Play(orlo, options.tempo, watcher.Recorder().PortName());
    if (!watcher.Recorder().WaitFor(8, 5'000'000))
      fprintf(stderr, "jack_return: no notes reached the recorder before the first kill\n");
    usleep(useconds_t(step * 4));
    for (int run = 0; run < options.runs; run++) {
      server.Kill();
      watcher.Abandon();
      const std::vector<JackRecorder::Event> before = NoteOns(watcher.Recorder());
      WaitAMoment(run, options.runs);
      Return r;
      if (!server.Start() || !watcher.Open()) {
        fprintf(stderr, "jack_return: jackd did not start again\n");
        break;
      }
      if (!watcher.Time(server.AcceptedAt(), orlo.PortName(), true, &r)) {
        fprintf(stderr, "jack_return: the recorders did not open\n");
        break;
      }
      usleep(useconds_t(std::chrono::microseconds(kListenAfter).count()));
      std::optional<JackRecorder::Event> last;
      if (!before.empty()) last = before.back();
      Count(NoteOns(watcher.Recorder()), last, step, &r);
      PrintRun(run, r);
      returns.push_back(r);
    }
  }
  watcher.Close();
  RemoveSynth(synth);
  return returns;
}

// The instrument started, and playing, with no server; the server starts a moment later.
std::vector<Return> StartedWithout(const Options& options) {
  std::vector<Return> returns;
  for (int run = 0; run < options.first; run++) {
    JackServer server(kRate, kPeriod);
    server.MakeDefault();
    FluidSynthBackend* synth = InstallSynth();
    bool started = false;
    {
      HeadlessOrlo orlo;
      synth->WaitUntilLoaded(30'000'000);
      Play(orlo, options.tempo, "");
      WaitAMoment(run, options.first);
      Watcher watcher;
      Return r;
      started = server.Start() && watcher.Open() &&
                watcher.Time(server.AcceptedAt(), orlo.PortName(), false, &r);
      if (started) {
        PrintRun(run, r);
        returns.push_back(r);
      }
    }
    RemoveSynth(synth);
    if (!started) {
      fprintf(stderr, "jack_return: jackd did not start\n");
      break;
    }
  }
  return returns;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    fprintf(stderr, "usage: jack_return_bench [--runs N (>= 1)] [--first N] [--tempo 0..127]\n");
    return 2;
  }
  // One backend for the whole program: its endpoints' last callbacks may still reach it.
  MidiBackend::Install(new JackMidiBackend());
  const double stepMs = double(HeadlessOrlo::StepLength(options.tempo)) / 1000;
  printf("The JACK server returning under the whole instrument (headless): a dummy server at "
         "%d Hz, %d frames;\nRepeat at tempo %d (%.0f ms steps), a note-on and a wood block every "
         "step. Times from the moment\nthe new server first accepted a client (probed every "
         "5 ms).\n\n",
         kRate, kPeriod, options.tempo, stepMs);

  printf("Killed mid-run and started again after 1 to %.2f s, %d runs:\n",
         1 + double(JackServerWatch::kInterval) / 1e6, options.runs);
  PrintFigures(KilledAndStarted(options), true);

  if (options.first > 0) {
    printf("\nStarted with no server, the server appearing 1 to %.2f s later, %d runs:\n",
           1 + double(JackServerWatch::kInterval) / 1e6, options.first);
    PrintFigures(StartedWithout(options), false);
  }
  return 0;
}
