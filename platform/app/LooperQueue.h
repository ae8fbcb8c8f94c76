#pragma once
#include <atomic>

#include "platform/app/Handler.h"
#include "platform/app/Message.h"

class TimeSource;

// One queued message with its target.
struct QueueNode {
  QueueNode* next = nullptr;
  BMessage message;
  handler_token target = B_NULL_TOKEN;
  bool remote = false;
  uint32 poolIndex = 0;  // kHeapNode for nodes that did not come from the pool
  std::atomic<uint32> nextFree{0};
};

// A looper's queue: lock-free for any number of posting threads and one reader.
// Posters push onto an atomic stack; the reader takes the whole stack at once and
// reverses it into posting order. Nodes come from a process-wide lock-free pool, made at
// start-up, so posting a message of numbers allocates nothing. When the pool runs dry (a
// flood), a post from an ordinary thread takes a node from the heap; a post from a
// real-time thread never allocates: it fails and is counted, and the next ordinary thread
// to take from a queue says so once on stderr. An eventfd wakes the reader.
//
// The queue is shared: messengers hold it weakly, so a post through a messenger to a
// looper that has ended lands nowhere instead of in freed memory.
class LooperQueue {
public:
  LooperQueue();
  ~LooperQueue();

  // Queues a copy of `message` and wakes the reader if it waits. False when the message
  // was dropped: the pool was empty and the caller is a real-time thread.
  bool Post(const BMessage& message, handler_token target, bool remote, bigtime_t when);
  // Posts dropped that way, in the whole process.
  static uint64 Dropped();
  // The nodes the pool holds.
  static constexpr uint32 kPoolSize = 4096;
  // The simulated time source that counts the reader's thread, or null.
  void SetTimeSource(TimeSource* source) { fTime.store(source); }
  TimeSource* Time() const { return fTime.load(); }
  // Takes everything queued, oldest first, as a linked list (null when empty).
  QueueNode* TakeAll();
  // True when something is queued (the reader's look, taking nothing).
  bool HasMessages() const { return fHead.load(std::memory_order_seq_cst) != nullptr; }
  static void Release(QueueNode* node);

  // Wait protocol: the reader marks itself waiting, checks the queue once more, then
  // blocks on the fd. Whoever clears the mark (a poster, or the reader on finding work)
  // owns the end of that wait.
  void MarkWaiting() { fWaiting.store(true, std::memory_order_seq_cst); }
  bool ClaimWaiting() { return fWaiting.exchange(false, std::memory_order_seq_cst); }
  // Claims the end of the reader's wait and, with a simulated clock, counts the reader as
  // runnable first: whoever sees the claim taken can rely on the count being right.
  bool ClaimAndCount();
  void BlockUntilWoken();
  void DrainWakeups();
  int Fd() const { return fFd; }

private:
  std::atomic<QueueNode*> fHead{nullptr};
  bool Push(const BMessage& message, handler_token target, bool remote, bigtime_t when);
  void Wake();

  std::atomic<bool> fWaiting{false};
  std::atomic<TimeSource*> fTime{nullptr};
  int fFd;
};
