// Runs the step clock in real time for a while (default 60 s) and prints how late its ticks
// woke against their absolute deadlines, and whether it kept 100 ticks a second.
//
//   clock_timing [seconds]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "CountingLooper.h"
#include "CountingView.h"
#include "TickRecorder.h"
#include "app/MessageCodes.h"
#include "clock/TTimer.h"

namespace {

void Post(BLooper* looper, uint32 what, int32 data) {
  BMessage message(what);
  message.AddInt32(FIELD_DATA, data);
  looper->PostMessage(&message);
}

bigtime_t Percentile(const std::vector<bigtime_t>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  size_t index = size_t(fraction * double(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  if (seconds <= 0) {
    fprintf(stderr, "usage: clock_timing [seconds]\n");
    return 2;
  }

  auto* output = new CountingLooper;
  output->Run();
  auto* window = new CountingLooper;
  auto* view = new CountingView;
  window->AddHandler(view);
  window->Run();

  TickRecorder recorder(size_t(seconds) * 100 + 1000);
  auto* timer = new TTimer(view, output, 32, 64);
  handler_token timerToken = timer->Token();
  timer->SetTickProbe(&recorder);
  // As the panel starts it, then a Repeat run so that every kind of tick work is done.
  Post(timer, MSG_TEMPO, 32);
  Post(timer, MSG_DUTY, 64);
  Post(timer, MSG_SELECT, 2);
  timer->PostMessage(MSG_START);
  timer->PostMessage(MSG_TICK);

  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  timer->PostMessage(B_QUIT_REQUESTED);
  for (int i = 0; i < 1000 && BHandler::FromToken(timerToken) != nullptr; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  size_t ticks = recorder.Count();
  std::vector<bigtime_t> late(recorder.Lateness().begin(),
                              recorder.Lateness().begin() + long(ticks));
  std::sort(late.begin(), late.end());
  // Ticks the clock should have run from its first deadline to its last wake-up.
  double elapsed = double(recorder.LastWoke() - recorder.FirstDeadline());
  long expected = long(elapsed / 10'000.0) + 1;

  printf("clock_timing: %d s, SCHED_FIFO %s\n", seconds,
         recorder.RealTime() ? "granted" : "not granted (normal priority)");
  printf("ticks run       %zu\n", ticks);
  printf("ticks expected  %ld (elapsed %.3f s / 10 ms)\n", expected, elapsed / 1e6);
  printf("drift           %ld ticks\n", long(ticks) - expected);
  printf("lateness p50    %lld us\n", (long long)Percentile(late, 0.50));
  printf("lateness p99    %lld us\n", (long long)Percentile(late, 0.99));
  printf("lateness max    %lld us\n", (long long)(late.empty() ? 0 : late.back()));
  printf("messages        output %ld, panel %ld\n", output->Count(), view->Count());

  output->Quit();
  window->Quit();
  delete view;
  return 0;
}
