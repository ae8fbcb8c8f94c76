// bench_startup [runs]: starts the real program under a private Xvfb several times and
// prints, as medians, the time from exec to the first frame of the panel on screen and to
// the first tick (the clock lamp lit on screen); then, for one copy, its memory after start
// (resident, and private not counting JACK's shared memory) and its CPU share over 30 s
// stopped and over 30 s playing at tempo 127 with every step knob of the three rows on a
// note, sounding in the built-in synthesizer. A private JACK dummy server carries the
// synthesizer's sound to a client that counts the onsets it hears, so the playing figure
// includes synthesis.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/OS.h"
#include "harness/JackOnsetRecorder.h"
#include "harness/JackServer.h"
#include "harness/OrloProgram.h"
#include "harness/XWindows.h"
#include "harness/XvfbServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Red, green and blue of one pixel of the window, or -1 when it cannot be read.
long PixelAt(Display* display, Window window, int x, int y) {
  XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  XSetErrorHandler(old);
  if (image == nullptr) return -1;
  long pixel = long(XGetPixel(image, 0, 0) & 0xffffff);
  XDestroyImage(image);
  return pixel;
}

bool Greenish(long p) { return p >= 0 && ((p >> 8) & 0xff) > 150 && ((p >> 16) & 0xff) < 120; }
bool Reddish(long p) { return p >= 0 && ((p >> 16) & 0xff) > 150 && ((p >> 8) & 0xff) < 120; }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Asks the program to end as a session would, and kills it if it has not within 2 s.
void End(OrloProgram& program) {
  program.Signal(SIGTERM);
  if (program.Wait(2) == -1) program.Kill();
}

// Private memory (clean and dirty) of every mapping but JACK's shared memory, in KiB.
long PrivateKiB(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  bool counted = true;
  long total = 0;
  while (std::getline(smaps, line)) {
    const size_t colon = line.find(':');
    const bool field = colon != std::string::npos && line.find(' ') > colon;
    if (!field) {
      // A mapping's header: "start-end perms offset dev inode   path".
      counted = line.find("/dev/shm/") == std::string::npos;
      continue;
    }
    if (counted && (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0))
      total += std::stol(line.substr(colon + 1));
  }
  return total;
}

long RssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// User plus system CPU time of the process, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; i++) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

double CpuShare(pid_t pid, int seconds) {
  long before = CpuTicks(pid);
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  long after = CpuTicks(pid);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / wall;
}

void Xdotool(Window window, const std::string& actions) {
  std::string command = "xdotool mousemove --window " + std::to_string(window) + " " + actions;
  if (system(command.c_str()) != 0) fprintf(stderr, "bench_startup: xdotool failed\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  JackServer jack(48000, 256);
  if (!jack.Start()) {
    fprintf(stderr, "bench_startup: cannot start a JACK dummy server\n");
    return 1;
  }
  XvfbServer xvfb;
  if (!xvfb.Start()) {
    fprintf(stderr, "bench_startup: cannot start Xvfb\n");
    return 1;
  }
  setenv("DISPLAY", xvfb.Display().c_str(), 1);
  Display* display = XWindows::Open(xvfb.Display());
  if (display == nullptr) return 1;

  std::vector<double> firstFrame, firstTick;
  for (int run = 0; run < runs; run++) {
    bigtime_t start = system_time();
    OrloProgram program(ORLO_BINARY);
    program.Start();
    Window window = 0;
    bigtime_t frame = 0, tick = 0;
    while (system_time() - start < 20000000 && (frame == 0 || tick == 0)) {
      if (!window) window = program.FindWindow(display);
      if (window) {
        // The marked last step's lamp is green once the panel is on screen; the clock
        // lamp lights at the first tick.
        if (!frame && Greenish(PixelAt(display, window, 614, 15))) frame = system_time();
        if (frame && !tick && Reddish(PixelAt(display, window, 102, 37))) tick = system_time();
      }
      if (!frame || !tick) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (frame) firstFrame.push_back((frame - start) / 1000.0);
    if (tick) firstTick.push_back((tick - start) / 1000.0);
    End(program);
  }
  printf("start-up over %d runs (median):\n", runs);
  printf("  exec to first frame on screen   %8.1f ms  (%zu runs measured)\n",
         Median(firstFrame), firstFrame.size());
  printf("  exec to first tick on screen    %8.1f ms  (%zu runs measured)\n",
         Median(firstTick), firstTick.size());

  OrloProgram program(ORLO_BINARY);
  program.Start();
  const pid_t pid = program.Pid();
  const Window window = program.WaitForWindow(display, 10000);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  JackOnsetRecorder onsets;
  if (!onsets.Open("onsets") || !onsets.ListenTo("orlo synth"))
    fprintf(stderr, "bench_startup: the synthesizer's output was not found on JACK\n");
  printf("resident memory after start       %8ld KiB\n", RssKiB(pid));
  printf("private memory (without JACK shm) %8ld KiB\n", PrivateKiB(pid));
  printf("CPU share stopped (30 s)          %8.2f %%\n", CpuShare(pid, 30));
  // Every step knob of rows A, B and C to a note (a press above its centre turns it to the
  // middle of its range), the tempo knob to its clockwise stop (127), then Start/Stop.
  std::string knobs;
  for (int row = 1; row <= 3; row++) {
    for (int k = 0; k < 16; k++) {
      const int x = 150 + 31 * k + (k % 5) - 2, y = 50 + 35 * (row - 1) - 9;
      knobs += " mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " " +
               std::to_string(y) + " click 1";
    }
  }
  if (system(("xdotool" + knobs).c_str()) != 0) fprintf(stderr, "bench_startup: xdotool failed\n");
  Xdotool(window, "82 44 mousedown 1 sleep 0.2 mouseup 1");
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the knobs' previews end
  Xdotool(window, "22 32 click 1");
  const uint64 heardBefore = onsets.SoundingFrames();
  printf("CPU share playing at 127 (30 s)   %8.2f %%\n", CpuShare(pid, 30));
  printf("sound heard while playing         %8.1f s of 30 s\n",
         double(onsets.SoundingFrames() - heardBefore) / 48000.0);
  printf("private memory while playing      %8ld KiB\n", PrivateKiB(pid));
  onsets.Close();
  End(program);
  XCloseDisplay(display);
  return 0;
}
