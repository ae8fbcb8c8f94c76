// Runs the step clock in real time for a while (default 60 s) and prints how late its ticks
// woke against a grid of 10 ms from its first deadline, and how many ticks it had run by a
// moment taken from outside against the ticks due by then.
//
//   clock_timing [seconds]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "CountingLooper.h"
#include "CountingView.h"
#include "TickRecorder.h"
#include "bench/support/Percentiles.h"
#include "codes/MessageCodes.h"
#include "clock/TTimer.h"

namespace {

void Post(BLooper* looper, uint32 what, int32 data) {
  BMessage message(what);
  message.AddInt32(FIELD_DATA, data);
  looper->PostMessage(&message);
}

constexpr bigtime_t kTick = 10'000;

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
  // The moment the count is taken, seen from outside the clock.
  const bigtime_t now = system_time();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  timer->PostMessage(B_QUIT_REQUESTED);
  for (int i = 0; i < 1000 && BHandler::FromToken(timerToken) != nullptr; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  const size_t recorded = recorder.Count();
  if (recorded == 0) {
    fprintf(stderr, "clock_timing: the clock never ticked\n");
    return 1;
  }
  // The grid starts at the first deadline; every tick after it is due 10 ms later than the
  // one before. Ticks due by `now`, against ticks that had woken by then.
  const bigtime_t first = recorder.Deadline(0);
  const long due = long((now - first) / kTick) + 1;
  long ran = 0;
  long offGrid = 0;
  std::vector<double> late;
  for (size_t i = 0; i < recorded; i++) {
    if (recorder.Deadline(i) != first + bigtime_t(i) * kTick) offGrid++;
    if (recorder.Woke(i) > now) continue;
    ran++;
    late.push_back(double(recorder.Woke(i) - (first + bigtime_t(i) * kTick)));
  }
  Percentiles lateness(late);

  printf("clock_timing: %d s, SCHED_FIFO %s\n", seconds,
         recorder.RealTime() ? "granted" : "not granted (normal priority)");
  printf("ticks run       %ld by %.3f s after the first deadline\n", ran, double(now - first) / 1e6);
  printf("ticks due       %ld (one per 10 ms since the first deadline)\n", due);
  printf("behind          %ld ticks\n", due - ran);
  printf("off the grid    %ld deadlines\n", offGrid);
  printf("lateness p50    %.0f us (wake-up against first deadline + i x 10 ms)\n", lateness.At(50));
  printf("lateness p99    %.0f us\n", lateness.At(99));
  printf("lateness max    %.0f us\n", lateness.Max());
  printf("messages        output %ld, panel %ld\n", output->Count(), view->Count());

  output->Quit();
  window->Quit();
  delete view;
  return 0;
}
