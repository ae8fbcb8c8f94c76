#include "platform/app/LooperQueue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/kernel/AppIdentity.h"
#include "platform/kernel/OS.h"
#include "platform/kernel/TimeSource.h"

namespace {

constexpr uint32 kPoolSize = LooperQueue::kPoolSize;
constexpr uint32 kNone = 0xffffffffu;
constexpr uint32 kHeapNode = 0xfffffffeu;

// The pool's free list is a stack of node indices tagged with a counter, so that a pop
// racing with a pop and a push of the same node cannot go wrong.
class NodePool {
public:
  NodePool() : fNodes(new QueueNode[kPoolSize]) {
    for (uint32 i = 0; i < kPoolSize; i++) {
      fNodes[i].poolIndex = i;
      fNodes[i].nextFree.store(i + 1 < kPoolSize ? i + 1 : kNone, std::memory_order_relaxed);
    }
    fFree.store(0, std::memory_order_release);
  }

  // Null when the pool is empty and the caller may not allocate.
  QueueNode* Take(bool mayAllocate) {
    uint64 head = fFree.load(std::memory_order_acquire);
    for (;;) {
      uint32 index = uint32(head & 0xffffffff);
      if (index == kNone) {
        if (!mayAllocate) return nullptr;
        QueueNode* node = new QueueNode;
        node->poolIndex = kHeapNode;
        return node;
      }
      uint32 next = fNodes[index].nextFree.load(std::memory_order_relaxed);
      uint64 replacement = (((head >> 32) + 1) << 32) | next;
      if (fFree.compare_exchange_weak(head, replacement, std::memory_order_acq_rel)) {
        return &fNodes[index];
      }
    }
  }

  void Give(QueueNode* node) {
    node->message.MakeEmpty();
    node->next = nullptr;
    if (node->poolIndex == kHeapNode) {
      delete node;
      return;
    }
    uint64 head = fFree.load(std::memory_order_acquire);
    for (;;) {
      node->nextFree.store(uint32(head & 0xffffffff), std::memory_order_relaxed);
      uint64 replacement = (((head >> 32) + 1) << 32) | node->poolIndex;
      if (fFree.compare_exchange_weak(head, replacement, std::memory_order_acq_rel)) return;
    }
  }

private:
  QueueNode* fNodes;  // never freed: queued nodes may outlive any one looper
  std::atomic<uint64> fFree{uint64(kNone)};
};

NodePool& Pool() {
  static NodePool* pool = new NodePool;
  return *pool;
}

std::atomic<uint64> sDropped{0};
std::atomic<uint64> sReported{0};

// Said on an ordinary thread, never on the real-time one that dropped the message.
void ReportDropped() {
  const uint64 dropped = sDropped.load(std::memory_order_relaxed);
  if (dropped == 0 || is_real_time_thread()) return;
  uint64 none = 0;
  if (sReported.compare_exchange_strong(none, dropped)) {
    fprintf(stderr,
            "%s: a real-time thread found the message pool empty (%u messages queued); "
            "%llu message(s) dropped\n",
            AppIdentity::Current().name, kPoolSize, (unsigned long long)dropped);
  }
}

}  // namespace

LooperQueue::LooperQueue() : fFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) { Pool(); }

LooperQueue::~LooperQueue() {
  QueueNode* node = TakeAll();
  while (node) {
    QueueNode* next = node->next;
    Release(node);
    node = next;
  }
  if (fFd >= 0) close(fFd);
}

uint64 LooperQueue::Dropped() { return sDropped.load(std::memory_order_relaxed); }

bool LooperQueue::Push(const BMessage& message, handler_token target, bool remote,
                       bigtime_t when) {
  QueueNode* node = Pool().Take(!is_real_time_thread());
  if (node == nullptr) {
    sDropped.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  node->message = message;
  node->message.SetWhen(when);
  node->target = target;
  node->remote = remote;
  QueueNode* head = fHead.load(std::memory_order_relaxed);
  do {
    node->next = head;
  } while (!fHead.compare_exchange_weak(head, node, std::memory_order_seq_cst));
  return true;
}

bool LooperQueue::Post(const BMessage& message, handler_token target, bool remote,
                       bigtime_t when) {
  // If the reader waits, end its wait: it is counted as runnable before it can run.
  if (!Push(message, target, remote, when)) return false;
  if (ClaimAndCount()) Wake();
  return true;
}

bool LooperQueue::ClaimAndCount() {
  if (!fWaiting.load(std::memory_order_seq_cst)) return false;
  TimeSource* time = Time();
  if (time) time->EndIdle();
  if (ClaimWaiting()) return true;
  // Someone else ended the wait and counted the reader already.
  if (time) time->BeginIdle();
  return false;
}

void LooperQueue::Wake() {
  uint64 one = 1;
  ssize_t written = write(fFd, &one, sizeof(one));
  (void)written;
}

QueueNode* LooperQueue::TakeAll() {
  if (sDropped.load(std::memory_order_relaxed) != 0 && sReported.load(std::memory_order_relaxed) == 0)
    ReportDropped();
  QueueNode* node = fHead.exchange(nullptr, std::memory_order_seq_cst);
  QueueNode* reversed = nullptr;
  while (node) {
    QueueNode* next = node->next;
    node->next = reversed;
    reversed = node;
    node = next;
  }
  return reversed;
}

void LooperQueue::Release(QueueNode* node) { Pool().Give(node); }

void LooperQueue::BlockUntilWoken() {
  pollfd fd{fFd, POLLIN, 0};
  while (poll(&fd, 1, -1) < 0 && errno == EINTR) {
  }
  DrainWakeups();
}

void LooperQueue::DrainWakeups() {
  uint64 count;
  ssize_t got = read(fFd, &count, sizeof(count));
  (void)got;
}
