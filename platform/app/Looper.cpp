#include "platform/app/Looper.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/app/Application.h"
#include "platform/app/LooperQueue.h"
#include "platform/kernel/TimeSource.h"

namespace {

// Ends a looper's loop without asking QuitRequested; honoured only from this process.
constexpr uint32 kLooperQuit = FourCC("_QIT");

int CurrentTid() { return int(syscall(SYS_gettid)); }


}  // namespace

// Lets Quit() called from another thread wait until the looper is gone. Its lock is held
// only to set and read `done`.
namespace {

// Loopers that the application's Run() waits for before it returns. The lock guards only
// the count. Made once and never destroyed, like everything a looper's thread may touch
// while the process exits.
struct Waited {
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;
};
Waited& TheWaited() {
  static Waited* waited = new Waited;
  return *waited;
}

}  // namespace

bool BLooper::WaitForLoopersTheApplicationWaitsFor(bigtime_t timeout) {
  std::unique_lock<std::mutex> lock(TheWaited().lock);
  return TheWaited().changed.wait_for(lock, std::chrono::microseconds(timeout),
                                 [] { return TheWaited().count == 0; });
}

int32 BLooper::LoopersTheApplicationWaitsFor() {
  std::lock_guard<std::mutex> lock(TheWaited().lock);
  return TheWaited().count;
}

struct BLooper::Completion {
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  int32 refused = 0;                 // quit requests that QuitRequested turned down
  TimeSource* waiterIdle = nullptr;  // the source that counts the waiting caller as idle

  // A caller waiting in Quit() or QuitAndWait() was counted idle: count it again before it
  // can wake. Called with the lock held.
  void CountWaiterAgain() {
    if (waiterIdle) waiterIdle->EndIdle();
    waiterIdle = nullptr;
  }
};

BLooper::BLooper(const char* name, int32 priority, int32 capacity)
    : BHandler(name),
      fQueue(std::make_shared<LooperQueue>()),
      fPriority(priority),
      fCapacity(capacity),
      fCompletion(std::make_shared<Completion>()) {
  fLooper = this;
}

BLooper::~BLooper() {
  for (BHandler* handler : fHandlers) handler->fLooper = nullptr;
  fHandlers.clear();
}

void BLooper::Run() {
  if (fRunning.exchange(true)) return;
  // Loopers started while an application exists are its own: its Run() waits for them.
  if (fApplicationWaits && be_app != nullptr) {
    fCountedForApplication = true;
    std::lock_guard<std::mutex> lock(TheWaited().lock);
    TheWaited().count++;
  }
  // A simulated clock must count the new thread before its creator can go idle.
  TimeSource* time = TimeSource::Current();
  if (time->Simulated()) {
    time->ThreadStarted();
    fQueue->SetTimeSource(time);
  }
  std::thread thread([this] { ThreadMain(); });
  thread.detach();
}

void BLooper::RunOnCallingThread() {
  fRunning.store(true);
  fThreadTid.store(CurrentTid());
  TimeSource* time = TimeSource::Current();
  // A thread already watched (attached before it built the application) stays counted.
  const bool counted = TimeSource::CountingThisThread() == time;
  if (time->Simulated()) {
    if (!counted) time->ThreadStarted();
    fQueue->SetTimeSource(time);
  }
  TimeSource::SetCountingThisThread(fQueue->Time());
  Loop();
  QueueNode* rest = fQueue->TakeAll();
  while (rest) {
    QueueNode* next = rest->next;
    LooperQueue::Release(rest);
    rest = next;
  }
  if (fQueue->Time()) {
    if (counted) {
      TimeSource::SetCountingThisThread(time);
    } else {
      time->ThreadEnded();
      TimeSource::SetCountingThisThread(nullptr);
    }
  }
  fQueue->SetTimeSource(nullptr);
  fThreadTid.store(0);
  fRunning.store(false);
}

void BLooper::ThreadMain() {
  fThreadTid.store(CurrentTid());
  // The thread carries the looper's name (cut to the 15 characters Linux keeps), so that
  // tools listing threads (top -H, ps -L, debuggers) tell them apart.
  if (Name() != nullptr && Name()[0] != '\0') {
    char name[16] = {};
    for (size_t i = 0; i + 1 < sizeof name && Name()[i] != '\0'; i++) name[i] = Name()[i];
    pthread_setname_np(pthread_self(), name);
  }
  TimeSource::SetCountingThisThread(fQueue->Time());
  set_thread_priority(fPriority);
  // Loop() is virtual: it is called only once a message has come, and a message comes only
  // from code that runs after the looper was made, so the thread never reads the object
  // while the constructors of a class derived from it still run (a looper may start
  // its thread inside its own constructor).
  AwaitFirstMessage();
  Loop();
  Finish();
}

void BLooper::AwaitFirstMessage() {
  // The wait protocol of Loop(), taking nothing from the queue.
  for (;;) {
    if (fQueue->HasMessages()) return;
    fQueue->MarkWaiting();
    if (fQueue->HasMessages()) {
      if (!fQueue->ClaimWaiting()) {
        // A poster ended the wait first and counted this thread as runnable once more.
        if (TimeSource* time = fQueue->Time()) time->BeginIdle();
      }
      return;
    }
    if (TimeSource* time = fQueue->Time()) time->BeginIdle();
    fQueue->BlockUntilWoken();
    fQueue->ClaimAndCount();
  }
}

bool BLooper::BeginWait(QueueNode** batch) {
  // Marked waiting, the queue is looked at once more: a post made before the mark is
  // found here, one made after it ends the wait. Only an empty queue makes the thread
  // idle, so a simulated clock never moves on while this thread holds work.
  fQueue->MarkWaiting();
  *batch = fQueue->TakeAll();
  if (*batch == nullptr) {
    if (TimeSource* time = fQueue->Time()) time->BeginIdle();
    return true;
  }
  if (!fQueue->ClaimWaiting()) {
    // A poster ended the wait first and counted this thread as runnable once more.
    if (TimeSource* time = fQueue->Time()) time->BeginIdle();
  }
  return false;
}

void BLooper::Loop() {
  while (!fQuitPending) {
    QueueNode* batch = fQueue->TakeAll();
    if (batch == nullptr && BeginWait(&batch)) {
      fQueue->BlockUntilWoken();
      fQueue->ClaimAndCount();
      continue;
    }
    DispatchBatch(batch);
  }
}

bool BLooper::DispatchPending() {
  fQueue->ClaimAndCount();
  fQueue->DrainWakeups();
  while (!fQuitPending) {
    QueueNode* batch = fQueue->TakeAll();
    if (batch == nullptr && BeginWait(&batch)) break;
    DispatchBatch(batch);
  }
  return !fQuitPending;
}

int BLooper::WakeFd() const { return fQueue->Fd(); }

void BLooper::DispatchBatch(QueueNode* batch) {
  while (batch) {
    QueueNode* next = batch->next;
    if (!fQuitPending) HandleOne(batch);
    if (batch->remote) fRemoteBacklog.fetch_sub(1);
    LooperQueue::Release(batch);
    batch = next;
  }
}

void BLooper::HandleOne(QueueNode* node) {
  BMessage* message = &node->message;
  if (message->what == kLooperQuit && !node->remote) {
    fQuitPending = true;
    return;
  }
  BHandler* target = node->target == B_NULL_TOKEN ? this : BHandler::FromToken(node->target);
  if (target == nullptr || (target != this && target->Looper() != this)) return;

  set_logical_time(message->When());
  fCurrent = message;
  if (message->what == B_QUIT_REQUESTED && target == this && !node->remote) {
    if (QuitRequested()) {
      fQuitPending = true;
    } else {
      // A caller waiting for this looper to end learns that it will not.
      std::shared_ptr<Completion> completion = fCompletion;
      {
        std::lock_guard<std::mutex> lock(completion->lock);
        completion->refused++;
        completion->CountWaiterAgain();
      }
      completion->changed.notify_all();
    }
  } else {
    DispatchMessage(message, target);
  }
  fCurrent = nullptr;
  clear_logical_time();
}

void BLooper::DispatchMessage(BMessage* message, BHandler* target) {
  target->MessageReceived(message);
}

void BLooper::MessageReceived(BMessage*) {}

bool BLooper::QuitRequested() { return true; }

void BLooper::Finish() {
  QueueNode* rest = fQueue->TakeAll();
  while (rest) {
    QueueNode* next = rest->next;
    if (rest->remote) fRemoteBacklog.fetch_sub(1);
    LooperQueue::Release(rest);
    rest = next;
  }
  TimeSource* time = fQueue->Time();
  std::shared_ptr<Completion> completion = fCompletion;
  const bool waited = fCountedForApplication;
  fRunning.store(false);
  if (fDeleteWhenDone) delete this;
  if (waited) {
    std::lock_guard<std::mutex> lock(TheWaited().lock);
    TheWaited().count--;
    TheWaited().changed.notify_all();
  }
  {
    // A thread waiting in Quit() was counted idle: count it again before this thread
    // stops counting, and stop counting before Quit() returns.
    std::lock_guard<std::mutex> lock(completion->lock);
    completion->CountWaiterAgain();
    if (time) time->ThreadEnded();
    completion->done = true;
  }
  completion->changed.notify_all();
}

void BLooper::Quit() {
  if (!fRunning.load()) {
    delete this;
    return;
  }
  if (IsLooperThread()) {
    fQuitPending = true;
    return;
  }
  std::shared_ptr<Completion> completion = fCompletion;
  std::shared_ptr<LooperQueue> queue = fQueue;
  queue->Post(BMessage(kLooperQuit), B_NULL_TOKEN, false, logical_time());
  // From here on the looper may be gone; only the shared parts are touched.
  std::unique_lock<std::mutex> lock(completion->lock);
  TimeSource* mine = TimeSource::CountingThisThread();
  if (!completion->done && mine) {
    // The caller waits: a simulated clock may move on meanwhile, and the ending looper
    // counts the caller as runnable again when it wakes it.
    completion->waiterIdle = mine;
    mine->BeginIdle();
  }
  completion->changed.wait(lock, [&] { return completion->done; });
}

status_t BLooper::QuitAndWait(bigtime_t timeout) {
  if (IsLooperThread()) return B_BAD_VALUE;
  if (!fRunning.load()) {
    if (!QuitRequested()) return B_ERROR;
    delete this;
    return B_OK;
  }
  std::shared_ptr<Completion> completion = fCompletion;
  std::shared_ptr<LooperQueue> queue = fQueue;
  std::unique_lock<std::mutex> lock(completion->lock);
  const int32 refused = completion->refused;
  lock.unlock();
  queue->Post(BMessage(B_QUIT_REQUESTED), B_NULL_TOKEN, false, logical_time());
  // From here on the looper may be gone; only the shared parts are touched.
  lock.lock();
  auto settled = [&] { return completion->done || completion->refused != refused; };
  TimeSource* mine = TimeSource::CountingThisThread();
  if (!settled() && mine) {
    completion->waiterIdle = mine;
    mine->BeginIdle();
  }
  bool inTime = true;
  if (timeout == B_INFINITE_TIMEOUT || timeout < 0)
    completion->changed.wait(lock, settled);
  else
    inTime = completion->changed.wait_for(lock, std::chrono::microseconds(timeout), settled);
  if (completion->waiterIdle == mine) completion->CountWaiterAgain();
  if (completion->done) return B_OK;
  return inTime ? B_ERROR : B_TIMED_OUT;
}

bool BLooper::IsLooperThread() const { return fThreadTid.load() == CurrentTid(); }

status_t BLooper::Enqueue(const BMessage& message, handler_token target, bool remote,
                          bigtime_t when) {
  std::shared_ptr<LooperQueue> queue = fQueue;  // kept while the looper may end
  return queue->Post(message, target, remote, when) ? B_OK : B_NO_MEMORY;
}

status_t BLooper::PostMessage(uint32 what) {
  BMessage message(what);
  return PostMessage(&message);
}

status_t BLooper::PostMessage(const BMessage* message, BHandler* target, BHandler*) {
  if (message == nullptr) return B_BAD_VALUE;
  if (target != nullptr && target != this && target->Looper() != this) return B_BAD_VALUE;
  handler_token token = (target == nullptr || target == this) ? B_NULL_TOKEN : target->Token();
  return Enqueue(*message, token, false, logical_time());
}

status_t BLooper::PostRemoteMessage(const BMessage* message) {
  if (message == nullptr) return B_BAD_VALUE;
  fRemoteBacklog.fetch_add(1);
  return Enqueue(*message, B_NULL_TOKEN, true, media_time());
}

void BLooper::AddHandler(BHandler* handler) {
  if (handler == nullptr || handler == this || handler->fLooper == this) return;
  if (handler->fLooper) handler->fLooper->RemoveHandler(handler);
  handler->fLooper = this;
  fHandlers.push_back(handler);
}

bool BLooper::RemoveHandler(BHandler* handler) {
  auto it = std::find(fHandlers.begin(), fHandlers.end(), handler);
  if (it == fHandlers.end()) return false;
  fHandlers.erase(it);
  handler->fLooper = nullptr;
  return true;
}
