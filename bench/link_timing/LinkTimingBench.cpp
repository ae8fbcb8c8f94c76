// Two running copies of the instrument, each its own process, on one private JACK dummy
// server (48 kHz, 128-frame periods). Each plays row A into its own published endpoint,
// connected to a recording client of its own.
//
// Start alignment: copy A repeats one short step (tempo 85, last step 0: 90 ms) with B as
// its start target; B plays one step (tempo 127: 60 ms) in Single mode at every start it
// gets, so its run has ended before the next start comes. For every start the bench pairs
// A's step-0 note-on with B's and prints the difference at the ports (JACK frames).
//
// Clock delivery: A's clock target is B, and A's clock is sent "temp" again and again; the
// bench prints how long each "eclk" took from A's clock handling the tempo to B's
// application receiving it, and to B's clock handling it (which waits for the tick it is
// in, up to 10 ms).
//
// B's clock moves its next tick onto the moment A's run begins, so both play step 0 on the
// same tick: B - A at the ports is within a frame of 0, every start.
//
// A stopped neighbour: A goes on repeating (start trigger to B, clock link to B) while B is
// stopped (SIGSTOP) for ten seconds and then goes on (SIGCONT). The bench prints A's tick
// lateness (how late its clock woke for each tick) with B healthy, while B is stopped and
// after, and the spacing of A's notes at its port against its step.
//
//   link_timing_bench [starts]      (default 200)
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "harness/CopyProcess.h"
#include "bench/support/Percentiles.h"
#include "harness/JackRecorder.h"
#include "harness/JackServer.h"

namespace {

constexpr int kRate = 48000;
constexpr int kPeriod = 128;

void PrintFigures(const char* what, const std::vector<double>& values) {
  if (values.empty()) {
    printf("  %-44s no samples\n", what);
    return;
  }
  Percentiles figures(values);
  printf("  %-44s n=%zu  p50 %8.3f  p99 %8.3f  max %8.3f ms\n", what, values.size(),
         figures.At(50), figures.At(99), figures.Max());
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool Command(CopyProcess& copy, const std::string& command) {
  std::string answer = copy.Command(command);
  if (answer.rfind("ok", 0) == 0 || answer.rfind("menu", 0) == 0) return true;
  fprintf(stderr, "link_timing_bench: \"%s\" answered \"%s\"\n", command.c_str(), answer.c_str());
  return false;
}

// Row A of every step on the published endpoint, connected to `consumer`; the tempo knob
// pressed at `tempoPoint`; a run of one step.
bool Prepare(CopyProcess& copy, const std::string& consumer, const char* tempoPoint) {
  for (int k = 0; k < 16; k++)
    if (!Command(copy, "post output volm CH=1:i16 No.=" + std::to_string(k) + ":i16 data=60"))
      return false;
  return Command(copy, "post output msup") &&
         Command(copy, "post output inst CH=1:i16 inst=-127:i16") &&
         Command(copy, "post output mout name=" + consumer + ":str") &&
         Command(copy, std::string("turn ") + tempoPoint + " 150") &&
         Command(copy, "click 149 15");      // step 0's lamp: the last step
}

std::vector<double> NoteOnTimes(const JackRecorder& recorder) {
  std::vector<double> times;  // milliseconds of frames
  for (const JackRecorder::Event& event : recorder.Events())
    if (event.size == 3 && (event.bytes[0] & 0xf0) == 0x90 && event.bytes[2] > 0)
      times.push_back(double(event.frame) * 1000.0 / kRate);
  return times;
}

// For each of `leader`'s moments, the follower's nearest one minus it, when within 30 ms.
std::vector<double> Pair(const std::vector<double>& leader, const std::vector<double>& follower,
                         std::vector<double>* signedDifferences) {
  std::vector<double> absolute;
  for (double at : leader) {
    double best = 1e9;
    for (double other : follower)
      if (std::fabs(other - at) < std::fabs(best)) best = other - at;
    if (std::fabs(best) > 30) continue;
    absolute.push_back(std::fabs(best));
    signedDifferences->push_back(best);
  }
  return absolute;
}

// "lateness n=.. p50=.. p99=.. max=.." from the copy, in ms.
bool Lateness(CopyProcess& copy, double* p50, double* p99, double* max, int* n) {
  CopyLine line = CopyLine::Parse(copy.Command("lateness"));
  if (line.kind != "lateness") return false;
  *p50 = double(line["p50"]) / 1000.0;
  *p99 = double(line["p99"]) / 1000.0;
  *max = double(line["max"]) / 1000.0;
  *n = int(line["n"]);
  return true;
}

void PrintLateness(const char* what, CopyProcess& copy, double* p99Out = nullptr) {
  double p50, p99, max;
  int n;
  if (!Lateness(copy, &p50, &p99, &max, &n)) {
    printf("  %-44s no answer\n", what);
    return;
  }
  printf("  %-44s n=%d  p50 %8.3f  p99 %8.3f  max %8.3f ms\n", what, n, p50, p99, max);
  if (p99Out) *p99Out = p99;
}

void StoppedNeighbour(CopyProcess& a, CopyProcess& b, const JackRecorder& recorderA) {
  printf("link_timing_bench: A repeats with B as its start trigger and clock target; B is "
         "stopped for 10 s\n");
  size_t from = NoteOnTimes(recorderA).size();
  Command(a, "click 22 32");  // A starts repeating
  Pause(1000);
  a.Command("lateness");  // from here on
  Pause(5000);
  double healthy = 0, stopped = 0;
  PrintLateness("A's tick lateness, B healthy", a, &healthy);
  size_t stopFrom = NoteOnTimes(recorderA).size();
  kill(b.Pid(), SIGSTOP);
  Pause(10000);
  PrintLateness("A's tick lateness, B stopped", a, &stopped);
  size_t stopTo = NoteOnTimes(recorderA).size();
  kill(b.Pid(), SIGCONT);
  Pause(3000);
  PrintLateness("A's tick lateness, after B went on", a);
  Command(a, "click 22 32");
  Pause(300);
  if (healthy > 0)
    printf("  %-44s %.2f\n", "p99 stopped / p99 healthy", stopped / healthy);

  // A's note-ons at its port against its step (the tempo the clock messages left it at:
  // the middle spacing while B was healthy).
  std::vector<double> times = NoteOnTimes(recorderA);
  std::vector<double> healthySpacing;
  for (size_t i = from + 2; i < stopFrom && i < times.size(); i++)
    healthySpacing.push_back(times[i] - times[i - 1]);
  const double step = Percentiles(healthySpacing).At(50);
  printf("  %-44s %.3f ms\n", "A's step at the port", step);
  auto spacing = [&](size_t first, size_t last) {
    std::vector<double> errors;
    for (size_t i = std::max(first, from) + 1; i < last && i < times.size(); i++)
      errors.push_back(std::fabs(times[i] - times[i - 1] - step));
    return errors;
  };
  PrintFigures("A's note spacing error, B healthy", spacing(from + 1, stopFrom));
  PrintFigures("A's note spacing error, B stopped", spacing(stopFrom, stopTo));
  PrintFigures("A's note spacing error, after B went on", spacing(stopTo, times.size() - 1));
  for (const CopyLine& line : a.Lines())
    if (line.kind == "#") printf("  A said: %s\n", line.text.c_str());
}

int Run(int starts) {
  char dir[] = "/tmp/orlo-link-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  setenv("XDG_RUNTIME_DIR", dir, 1);

  JackServer server(kRate, kPeriod);
  if (!server.Start()) {
    fprintf(stderr, "link_timing_bench: jackd -d dummy did not start\n");
    return 1;
  }
  JackRecorder recorderA("linkA"), recorderB("linkB");
  if (!recorderA.Open() || !recorderB.Open()) {
    fprintf(stderr, "link_timing_bench: the recording clients did not open\n");
    return 1;
  }

  CopyProcess a, b;
  if (!a.Start(ORLO_MULTICOPY_DRIVER, {"--jack"}) || !b.Start(ORLO_MULTICOPY_DRIVER, {"--jack"})) {
    fprintf(stderr, "link_timing_bench: a copy did not start\n");
    return 1;
  }
  // The tempo knob pressed upper right turns to 85, at its lower right stop to 127.
  if (!Prepare(a, recorderA.PortName(), "84 26") || !Prepare(b, recorderB.PortName(), "86 44"))
    return 1;
  if (!Command(b, "post clock slct data=1")) return 1;  // B: Single
  if (!Command(a, "choose 570 183 " + b.Label())) return 1;  // A's start trigger: B

  printf("link_timing_bench: %d starts of A, each passed to B by its start trigger "
         "(JACK dummy %d Hz, %d frames)\n", starts, kRate, kPeriod);
  size_t before = NoteOnTimes(recorderA).size();
  Command(a, "click 22 32");
  while (NoteOnTimes(recorderA).size() < before + size_t(starts) + 1) {
    if (!recorderA.WaitFor(recorderA.Count() + 1, 20'000'000)) {
      fprintf(stderr, "link_timing_bench: A stopped playing\n");
      break;
    }
  }
  Command(a, "click 22 32");
  Pause(300);

  std::vector<double> portA = NoteOnTimes(recorderA), portB = NoteOnTimes(recorderB);
  // The first note pair comes from the press, the rest from A's wraps; all are starts.
  portA.erase(portA.begin(), portA.begin() + long(std::min(before, portA.size())));
  if (portA.size() > size_t(starts)) portA.resize(size_t(starts));
  std::vector<double> signedPort;
  std::vector<double> port = Pair(portA, portB, &signedPort);
  printf("  %-44s %zu of %zu\n", "starts of A answered by a note of B", port.size(), portA.size());
  PrintFigures("|B - A| step-0 note-on at the ports", port);
  if (!signedPort.empty()) {
    double sum = 0;
    for (double d : signedPort) sum += d;
    double low = *std::min_element(signedPort.begin(), signedPort.end());
    double high = *std::max_element(signedPort.begin(), signedPort.end());
    printf("  %-44s mean %+.3f  min %+.3f  max %+.3f  spread %.3f ms\n",
           "B - A at the ports (signed)", sum / double(signedPort.size()), low, high, high - low);
  }
  size_t within = size_t(std::count_if(port.begin(), port.end(), [](double d) { return d <= 1; }));
  printf("  %-44s %zu of %zu\n", "starts aligned within 1 ms at the ports", within, port.size());
  const double frame = 1000.0 / kRate;
  size_t inFrame = size_t(std::count_if(port.begin(), port.end(),
                                        [&](double d) { return d <= frame * 1.001; }));
  printf("  %-44s %zu of %zu\n", "starts aligned within one frame at the ports", inFrame,
         port.size());

  // Clock messages, leader to follower.
  if (!Command(a, "choose 570 227 " + b.Label())) return 1;  // A's clock target: B
  Pause(100);
  size_t clockFromA = a.LineCount(), clockFromB = b.LineCount();
  for (int i = 0; i < starts; i++) {
    Command(a, "post clock temp data=" + std::to_string(60 + i % 40));
    Pause(15);
  }
  Pause(300);
  std::vector<double> sent;
  for (const CopyLine& line : a.Lines(clockFromA))
    if (line.Is("clock", "temp")) sent.push_back(double(line["at"]) / 1000.0);
  std::vector<double> arrived, handled;
  for (const CopyLine& line : b.Lines(clockFromB)) {
    if (line.Is("app", "eclk")) arrived.push_back(double(line["at"]) / 1000.0);
    if (line.Is("clock", "eclk")) handled.push_back(double(line["at"]) / 1000.0);
  }
  std::vector<double> toApp, toClock;
  for (size_t i = 0; i < sent.size() && i < arrived.size(); i++) toApp.push_back(arrived[i] - sent[i]);
  for (size_t i = 0; i < sent.size() && i < handled.size(); i++) toClock.push_back(handled[i] - sent[i]);
  printf("link_timing_bench: %zu tempo changes on A, each sent to B as \"eclk\"\n", sent.size());
  PrintFigures("eclk: A's clock -> B's application", toApp);
  PrintFigures("eclk: A's clock -> B's clock", toClock);

  StoppedNeighbour(a, b, recorderA);

  a.Quit();
  b.Quit();
  recorderA.Close();
  recorderB.Close();
  server.Stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int starts = argc > 1 ? atoi(argv[1]) : 200;
  if (starts < 1) starts = 200;
  return Run(starts);
}
