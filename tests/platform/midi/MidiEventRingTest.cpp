/*
 * Checks a bounded ring that several threads push to and one thread reads, with Peek copying the
 * oldest record and Pop removing it. One test runs real threads against a full ring, the other
 * steps through filling, refusal and wrapping on a single thread.
 */
#include "platform/midi/MidiEventRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Tagged {
  int sender;
  int sequence;
};

TEST(MidiEventRing, ManySendersOneReaderLoseNothingAndKeepEachSendersOrder) {
  constexpr int kSenders = 4;
  constexpr int kEach = 20000;
  // 80,000 records pass through 256 slots, so the ring wraps more than 300 times.
  MidiEventRing<Tagged, 256> ring;
  std::atomic<int> started{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; s++) {
    senders.emplace_back([&, s] {
      started++;
      for (int i = 0; i < kEach;) {
        // Only a successful push advances i, so a refused record is offered again with the same
        // sequence number.
        if (ring.Push(Tagged{s, i})) i++;
        else std::this_thread::yield();  // full: the reader catches up
      }
    });
  }
  std::vector<int> next(kSenders, 0);
  int received = 0;
  bool ordered = true;
  while (received < kSenders * kEach) {
    Tagged record;
    if (!ring.Peek(&record)) {
      std::this_thread::yield();
      continue;
    }
    ring.Pop();
    if (record.sequence != next[record.sender]) ordered = false;
    next[record.sender] = record.sequence + 1;
    received++;
  }
  // Joined only after reading everything: a sender facing a full ring spins until this thread
  // makes room.
  for (auto& thread : senders) thread.join();
  EXPECT_TRUE(ordered);
  for (int s = 0; s < kSenders; s++) EXPECT_EQ(next[s], kEach);
  Tagged extra;
  EXPECT_FALSE(ring.Peek(&extra));
}

TEST(MidiEventRing, FullRingDropsAndCountsAndPeekKeepsTheRecord) {
  MidiEventRing<int, 4> ring;
  for (int i = 0; i < 4; i++) EXPECT_TRUE(ring.Push(i));
  EXPECT_FALSE(ring.Push(99));
  EXPECT_FALSE(ring.Push(100));
  EXPECT_EQ(ring.Lost(), 2u);

  int value = -1;
  ASSERT_TRUE(ring.Peek(&value));
  EXPECT_EQ(value, 0);
  ASSERT_TRUE(ring.Peek(&value));  // still there until popped
  EXPECT_EQ(value, 0);
  ring.Pop();
  EXPECT_TRUE(ring.Push(4));  // room again, wrapping round
  std::vector<int> rest;
  while (ring.Peek(&value)) {
    rest.push_back(value);
    ring.Pop();
  }
  EXPECT_EQ(rest, (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
