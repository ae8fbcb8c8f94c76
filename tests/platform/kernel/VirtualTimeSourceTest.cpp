/*
 * Checks a simulated clock that stands still while a watched thread runs and jumps to the next
 * deadline once they sleep. The fixture installs the clock, and the tests built on it attach their
 * own thread before sleeping and detach it afterwards. The last test runs on real time instead.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/kernel/OS.h"
#include "platform/kernel/VirtualTimeSource.h"

namespace {

class VirtualTime : public ::testing::Test {
protected:
  void SetUp() override { TimeSource::Install(&fTime); }
  void TearDown() override { TimeSource::Install(nullptr); }
  VirtualTimeSource fTime{1'000'000};
};

TEST_F(VirtualTime, SleepsJumpToTheirDeadlinesExactly) {
  fTime.Attach();
  bigtime_t start = system_time();
  for (int i = 1; i <= 1000; i++) {
    snooze_until(start + i * 10'000);
    ASSERT_EQ(system_time(), start + i * 10'000);
    ASSERT_EQ(logical_time(), start + i * 10'000);
  }
  fTime.Detach();
}

TEST_F(VirtualTime, TimeStandsStillWhileAnotherWatchedThreadRuns) {
  fTime.Attach();
  std::atomic<bool> release{false};
  std::atomic<bigtime_t> seen{0};
  fTime.ThreadStarted();  // counted by the creator, as loopers do
  std::thread busy([&] {
    while (!release.load()) std::this_thread::yield();
    seen = system_time();
    fTime.ThreadEnded();
  });
  bigtime_t start = system_time();
  std::thread sleeper([&] {
    fTime.ThreadStarted();
    snooze(50'000);
    fTime.ThreadEnded();
  });
  // The sleeper cannot wake while `busy` runs: time must not have moved.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fTime.Now(), start);
  release = true;
  busy.join();
  EXPECT_EQ(seen.load(), start);
  // This thread is watched too, and waiting in join is no sleep the clock knows of. Without
  // detaching first, time would stay still and the sleeper would never end.
  fTime.Detach();
  sleeper.join();
  EXPECT_EQ(fTime.Now(), start + 50'000);
}

TEST_F(VirtualTime, ActionsRunOnTheThreadThatWakesAtTheirTime) {
  fTime.Attach();
  bigtime_t start = system_time();
  std::vector<bigtime_t> ran;
  fTime.At(start + 25'000, [&] { ran.push_back(system_time()); });
  snooze_until(start + 10'000);
  EXPECT_TRUE(ran.empty());
  snooze_until(start + 30'000);
  ASSERT_EQ(ran.size(), 1u);
  // The action was due at 25,000, but no thread wakes then. The sleeper due at 30,000 runs it, so
  // it reads 30,000.
  EXPECT_EQ(ran[0], start + 30'000);
  fTime.Detach();
}

TEST(RealTime, SnoozeUntilAPastDeadlineReturnsAtOnce) {
  bigtime_t now = system_time();
  snooze_until(now - 1'000'000);
  EXPECT_LT(system_time() - now, 1'000'000);
  EXPECT_EQ(logical_time(), now - 1'000'000);
  // Logical time stays at the deadline asked for, so it is cleared before other code on this
  // thread reads it.
  clear_logical_time();
}

}  // namespace
