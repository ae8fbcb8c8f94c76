/*
 * Checks that a looper handles copies of what is posted, in order, on its own thread, and what
 * happens to messages when a handler, a looper or the node pool is gone. Most tests start a
 * heap-allocated looper that writes what it handles into a Log, post to it, wait on the Log and
 * compare the entries. The Log is declared first because the looper's destructor still writes to
 * it. The last test works on a bare LooperQueue instead.
 */
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "harness/Eventually.h"
#include "platform/app/Looper.h"
#include "platform/app/LooperQueue.h"
#include "platform/app/Messenger.h"
#include "platform/kernel/VirtualTimeSource.h"
#include "tests/support/MessageRecorder.h"

namespace {

// Collects what the loopers and handlers receive; the test thread waits on it.
struct Log : MessageRecorder {
  std::atomic<int> quitTid{0};
  std::atomic<bool> destroyed{false};

  bool WaitFor(size_t count) { return WaitForSize(count); }
  // Each message's code and "data" (-100 when a handler got it), in the order handled.
  std::vector<std::pair<uint32, int32>> Pairs() const {
    std::vector<std::pair<uint32, int32>> pairs;
    for (const Entry& entry : Entries())
      pairs.emplace_back(entry.message.what,
                         entry.where == "handler" ? -100 : entry.message.FindInt32("data"));
    return pairs;
  }
};

class RecordingLooper : public BLooper {
public:
  explicit RecordingLooper(Log* log) : BLooper(nullptr, B_NORMAL_PRIORITY, 100), fLog(log) {}
  // Sets a flag in the log, so a test can see the deletion without touching the freed looper.
  ~RecordingLooper() override { fLog->destroyed = true; }
  void MessageReceived(BMessage* message) override { fLog->Add(*message); }
  bool QuitRequested() override {
    // The thread id is stored before the entry is added, so a test that has waited for the entry
    // reads a tid already set.
    fLog->quitTid = int(syscall(SYS_gettid));
    fLog->Add(BMessage(B_QUIT_REQUESTED));
    return true;
  }

private:
  Log* fLog;
};

class RecordingHandler : public BHandler {
public:
  explicit RecordingHandler(Log* log) : fLog(log) {}
  void MessageReceived(BMessage* message) override {
    fLog->Add(*message, system_time(), "handler");
  }

private:
  Log* fLog;
};

TEST(Looper, HandlesCopiesInPostingOrder) {
  Log log;
  auto* looper = new RecordingLooper(&log);
  looper->Run();
  BMessage message(FourCC("temp"));
  message.AddInt32("data", 0);
  for (int i = 0; i < 500; i++) {
    // Without this, AddInt32 would append a second value under "data", and FindInt32 would go on
    // returning the first one, 0.
    message.MakeEmpty();
    message.AddInt32("data", i);
    looper->PostMessage(&message);  // the queue holds its own copy
  }
  ASSERT_TRUE(log.WaitFor(500));
  auto entries = log.Pairs();
  for (int i = 0; i < 500; i++) EXPECT_EQ(entries[size_t(i)].second, i);
  // Quit() returns only once the looper is destroyed, so the flag is read next without waiting.
  looper->Quit();
  EXPECT_TRUE(log.destroyed);
}

TEST(Looper, ManyPostersLoseNothingAndKeepEachOnesOrder) {
  Log log;
  auto* looper = new RecordingLooper(&log);
  looper->Run();
  constexpr int kThreads = 4, kEach = 5000;  // more than the node pool holds at once
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; t++) {
    posters.emplace_back([=] {
      for (int i = 0; i < kEach; i++) {
        // The code carries the poster's number and "data" its running count, so the log can be
        // split by poster afterwards.
        BMessage message{uint32(t)};
        message.AddInt32("data", i);
        looper->PostMessage(&message);
      }
    });
  }
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(log.WaitFor(kThreads * kEach));
  std::vector<int32> next(kThreads, 0);
  // Posters may interleave freely: 0:0, 1:0, 0:1 passes. After 0:0, an entry 0:2 fails because
  // next[0] is 1, which shows a loss or a swap.
  for (auto& [what, data] : log.Pairs()) {
    ASSERT_EQ(data, next[what]) << "poster " << what;
    next[what]++;
  }
  looper->Quit();
}

TEST(Looper, QuitRequestRunsOnTheLoopersThreadAndDestroysIt) {
  Log log;
  auto* looper = new RecordingLooper(&log);
  looper->Run();
  looper->PostMessage(B_QUIT_REQUESTED);
  ASSERT_TRUE(log.WaitFor(1));
  // The entry is logged inside QuitRequested, before the looper is deleted, so the deletion needs
  // a wait of its own.
  Eventually([&] { return log.destroyed.load(); }, 1000);
  EXPECT_TRUE(log.destroyed);
  EXPECT_NE(log.quitTid.load(), int(syscall(SYS_gettid)));
}

TEST(Looper, MessageForADeletedHandlerIsDropped) {
  Log log;
  auto* looper = new RecordingLooper(&log);
  auto* handler = new RecordingHandler(&log);
  looper->AddHandler(handler);
  // Queue for the handler before the thread runs, then delete the handler.
  looper->PostMessage(FourCC("gone"));
  BMessage message(FourCC("lost"));
  ASSERT_EQ(looper->PostMessage(&message, handler), B_OK);
  delete handler;
  auto* fresh = new RecordingHandler(&log);  // may reuse the freed slot
  looper->AddHandler(fresh);
  // Marks the end of the queue: had "lost" reached either handler, it would be logged ahead of
  // this one and make three entries.
  looper->PostMessage(FourCC("last"));
  looper->Run();
  ASSERT_TRUE(log.WaitFor(2));
  looper->Quit();
  auto entries = log.Pairs();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, FourCC("gone"));
  EXPECT_EQ(entries[1].first, FourCC("last"));
  delete fresh;
}

TEST(Looper, PostingToAHandlerOfAnotherLooperFails) {
  Log log;
  // Neither looper is run, so they can live on the stack; a running one is deleted when it quits.
  RecordingLooper a(&log), b(&log);
  RecordingHandler handler(&log);
  b.AddHandler(&handler);
  BMessage message(1);
  EXPECT_NE(a.PostMessage(&message, &handler), B_OK);
  b.RemoveHandler(&handler);
}

TEST(Looper, AMessengerToALooperThatHasEndedDropsTheMessage) {
  Log log;
  auto* looper = new RecordingLooper(&log);
  looper->Run();
  BMessenger messenger(looper);
  ASSERT_EQ(messenger.SendMessage(FourCC("one1")), B_OK);
  ASSERT_TRUE(log.WaitFor(1));
  looper->Quit();
  EXPECT_FALSE(messenger.IsValid());
  EXPECT_EQ(messenger.SendMessage(FourCC("two2")), B_BAD_PORT_ID);
}

TEST(Looper, QuitFromAnotherThreadWhilePostersRace) {
  for (int round = 0; round < 200; round++) {
    Log log;
    auto* looper = new RecordingLooper(&log);
    looper->Run();
    BMessenger messenger(looper);
    std::atomic<bool> stop{false};
    std::thread poster([&] {
      while (!stop) messenger.SendMessage(FourCC("post"));
    });
    // The poster is stopped only after this returns, so its sends go on before, during and after
    // the looper's destruction.
    looper->Quit();
    stop = true;
    poster.join();
    ASSERT_TRUE(log.destroyed);
  }
}

TEST(Looper, MessagesCarryTheSendersLogicalTime) {
  VirtualTimeSource time(5'000'000);
  TimeSource::Install(&time);
  time.Attach();
  std::atomic<bigtime_t> seen{0};
  struct Stamping : BLooper {
    std::atomic<bigtime_t>* seen;
    void MessageReceived(BMessage*) override { *seen = logical_time(); }
  };
  auto* looper = new Stamping;
  looper->seen = &seen;
  looper->Run();
  snooze_until(5'123'456);
  looper->PostMessage(FourCC("tick"));
  // The sender sleeps on to 5'124'456, yet the handler must have seen 5'123'456, the time of the
  // post.
  snooze(1000);  // lets the looper run; virtual time waits for it
  EXPECT_EQ(seen.load(), 5'123'456);
  looper->Quit();
  // The time source is a local, so it is detached and uninstalled before it goes out of scope, and
  // the logical time is cleared so later tests do not inherit it.
  time.Detach();
  TimeSource::Install(nullptr);
  clear_logical_time();
}

// A flood that empties the node pool: an ordinary thread goes on posting (from the heap), a
// real-time one has its post refused and counted instead of allocating; once the reader
// has taken the queue, real-time posts go through again.
TEST(Looper, ARealTimePostOnAnEmptyPoolFailsAndIsCounted) {
  LooperQueue queue;
  BMessage message(FourCC("full"));
  // The bound is inclusive: one post more than the pool has nodes, so the last must succeed from
  // the heap.
  for (uint32 i = 0; i <= LooperQueue::kPoolSize; i++)
    ASSERT_TRUE(queue.Post(message, B_NULL_TOKEN, false, 0));
  // The count is shared by all queues, so the test compares with its value here rather than with
  // 0.
  const uint64 dropped = LooperQueue::Dropped();
  auto postFromRealTime = [&] {
    bool posted = false;
    std::thread thread([&] {
      set_thread_priority(B_REAL_TIME_PRIORITY);
      posted = queue.Post(message, B_NULL_TOKEN, false, 0);
    });
    thread.join();
    return posted;
  };
  EXPECT_FALSE(postFromRealTime());
  EXPECT_EQ(LooperQueue::Dropped(), dropped + 1);

  for (QueueNode* node = queue.TakeAll(); node != nullptr;) {
    // Read before the release, after which the node may be reused.
    QueueNode* next = node->next;
    LooperQueue::Release(node);
    node = next;
  }
  EXPECT_TRUE(postFromRealTime());
  EXPECT_EQ(LooperQueue::Dropped(), dropped + 1);
  LooperQueue::Release(queue.TakeAll());
}

}  // namespace
