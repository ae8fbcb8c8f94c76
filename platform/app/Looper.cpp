#include "platform/app/Looper.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/app/LooperQueue.h"
#include "platform/kernel/TimeSource.h"

namespace {

// Ends a looper's loop without asking QuitRequested; honoured only from this process.
constexpr uint32 kLooperQuit = FourCC("_QIT");

int CurrentTid() { return int(syscall(SYS_gettid)); }

}  // namespace

// Lets Quit() called from another thread wait until the looper is gone. Its lock is held
// only to set and read `done`.
struct BLooper::Completion {
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
};

BLooper::BLooper(const char* name, int32 priority, int32 capacity)
    : BHandler(name),
      fQueue(std::make_unique<LooperQueue>()),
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
  fTimeSource = TimeSource::Current();
  fTimeRegistered = fTimeSource->Simulated();
  // A simulated clock must count the new thread before its creator can go idle.
  if (fTimeRegistered) fTimeSource->ThreadStarted();
  std::thread thread([this] { ThreadMain(); });
  thread.detach();
}

void BLooper::RunOnCallingThread() {
  fRunning.store(true);
  fThreadTid.store(CurrentTid());
  fTimeSource = TimeSource::Current();
  fTimeRegistered = fTimeSource->Simulated();
  if (fTimeRegistered) fTimeSource->ThreadStarted();
  Loop();
  QueueNode* rest = fQueue->TakeAll();
  while (rest) {
    QueueNode* next = rest->next;
    LooperQueue::Release(rest);
    rest = next;
  }
  if (fTimeRegistered) fTimeSource->ThreadEnded();
  fTimeRegistered = false;
  fThreadTid.store(0);
  fRunning.store(false);
}

void BLooper::ThreadMain() {
  fThreadTid.store(CurrentTid());
  set_thread_priority(fPriority);
  Loop();
  Finish();
}

void BLooper::BeginWait() {
  fQueue->MarkWaiting();
  if (fTimeRegistered) fTimeSource->BeginIdle();
}

void BLooper::EndWaitIfUnclaimed() {
  if (fQueue->ClaimWaiting() && fTimeRegistered) fTimeSource->EndIdle();
}

void BLooper::Loop() {
  while (!fQuitPending) {
    QueueNode* batch = fQueue->TakeAll();
    if (batch == nullptr) {
      BeginWait();
      batch = fQueue->TakeAll();
      if (batch == nullptr) {
        fQueue->BlockUntilWoken();
        EndWaitIfUnclaimed();
        continue;
      }
      EndWaitIfUnclaimed();
    }
    DispatchBatch(batch);
  }
}

bool BLooper::DispatchPending() {
  EndWaitIfUnclaimed();
  fQueue->DrainWakeups();
  while (!fQuitPending) {
    QueueNode* batch = fQueue->TakeAll();
    if (batch == nullptr) {
      BeginWait();
      batch = fQueue->TakeAll();
      if (batch == nullptr) break;
      EndWaitIfUnclaimed();
    }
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
    if (QuitRequested()) fQuitPending = true;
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
  TimeSource* source = fTimeSource;
  bool registered = fTimeRegistered;
  std::shared_ptr<Completion> completion = fCompletion;
  fRunning.store(false);
  if (fDeleteWhenDone) delete this;
  {
    std::lock_guard<std::mutex> lock(completion->lock);
    completion->done = true;
  }
  completion->changed.notify_all();
  if (registered) source->ThreadEnded();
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
  Enqueue(BMessage(kLooperQuit), B_NULL_TOKEN, false, logical_time());
  std::unique_lock<std::mutex> lock(completion->lock);
  completion->changed.wait(lock, [&] { return completion->done; });
}

bool BLooper::IsLooperThread() const { return fThreadTid.load() == CurrentTid(); }

status_t BLooper::Enqueue(const BMessage& message, handler_token target, bool remote,
                          bigtime_t when) {
  if (fQueue->Push(message, target, remote, when)) {
    // The reader was waiting: count it as runnable before it can possibly run.
    if (fTimeRegistered) fTimeSource->EndIdle();
    fQueue->Wake();
  }
  return B_OK;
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
  return Enqueue(*message, B_NULL_TOKEN, true, system_time());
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
