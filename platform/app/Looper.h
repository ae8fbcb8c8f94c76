#pragma once
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/app/Handler.h"
#include "platform/app/Message.h"

class LooperQueue;

// A thread with its own message queue. Messages are handled one at a time, in posting
// order, by MessageReceived of the looper or of the handler they were posted to.
//
// Posting copies the message and never blocks or drops; the queue is lock-free, so a
// real-time thread may post to a looper whose thread is busy. The capacity bounds only
// what other processes may have in flight to this looper (see RemoteBacklog).
class BLooper : public BHandler {
public:
  BLooper(const char* name = nullptr, int32 priority = B_NORMAL_PRIORITY,
          int32 capacity = 100);
  virtual ~BLooper();

  // Starts the looper's thread.
  virtual void Run();
  // Stops the looper without asking QuitRequested and destroys it. Called from another
  // thread it waits until the looper's thread has ended; called on the looper's own
  // thread it ends the thread after the current message.
  virtual void Quit();
  // Asked on the looper's thread when "_QRQ" arrives; true stops and destroys the looper.
  virtual bool QuitRequested();
  // A synchronous quit: posts "_QRQ" and waits until the looper has handled everything
  // posted before it, agreed, ended its thread and been destroyed (B_OK); B_ERROR when
  // QuitRequested refused, B_TIMED_OUT when it had not ended within `timeout`. Never call
  // it on the looper's own thread (B_BAD_VALUE). After B_OK the looper is gone.
  status_t QuitAndWait(bigtime_t timeout = B_INFINITE_TIMEOUT);

  void MessageReceived(BMessage* message) override;
  // Routes one message; the default hands it to the handler's MessageReceived.
  virtual void DispatchMessage(BMessage* message, BHandler* target);

  status_t PostMessage(uint32 what);
  status_t PostMessage(const BMessage* message, BHandler* target = nullptr,
                       BHandler* replyTo = nullptr);

  void AddHandler(BHandler* handler);
  bool RemoveHandler(BHandler* handler);

  int32 Capacity() const { return fCapacity; }
  bool IsRunning() const { return fRunning.load(); }
  // True on the looper's own thread.
  bool IsLooperThread() const;

  // Remote senders: messages from other processes that are queued and not yet handled.
  // A transport stops reading from other processes while this reaches Capacity().
  int32 RemoteBacklog() const { return fRemoteBacklog.load(); }
  status_t PostRemoteMessage(const BMessage* message);

  // How many loopers the application's Run() would wait for now (see SetApplicationWaits).
  static int32 LoopersTheApplicationWaitsFor();

  // A file descriptor that becomes readable when messages wait (for display loops).
  int WakeFd() const;
  // Handles every message queued now; returns false once the looper must end.
  // For loopers whose thread runs another event loop too (the window's display loop).
  bool DispatchPending();

protected:
  // The body of the looper's thread: waits for messages and dispatches them until the
  // looper quits. Overridden by loopers that run another event loop together with the queue.
  virtual void Loop();
  // Runs the loop on the calling thread (for the application looper).
  void RunOnCallingThread();
  // The application's Run() does not return before a looper started while the
  // application exists has ended, so that nothing is still running or being torn down when
  // the program exits. A service of the platform that ends on its own later (after Run)
  // opts out before Run().
  void SetApplicationWaits(bool waits) { fApplicationWaits = waits; }
  // Waits until every looper that the application waits for has ended, or the timeout.
  static bool WaitForLoopersTheApplicationWaitsFor(bigtime_t timeout);

private:
  friend class BApplication;
  friend class BMessenger;
  struct Completion;

  status_t Enqueue(const BMessage& message, handler_token target, bool remote, bigtime_t when);
  void ThreadMain();
  void AwaitFirstMessage();
  void Finish();
  void DispatchBatch(struct QueueNode* batch);
  void HandleOne(struct QueueNode* node);
  bool BeginWait(struct QueueNode** batch);

  std::shared_ptr<LooperQueue> fQueue;
  int32 fPriority;
  int32 fCapacity;
  std::atomic<bool> fRunning{false};
  std::atomic<int32> fRemoteBacklog{0};
  std::atomic<int> fThreadTid{0};
  BMessage* fCurrent = nullptr;
  bool fQuitPending = false;
  bool fDeleteWhenDone = true;
  bool fApplicationWaits = true;
  bool fCountedForApplication = false;
  std::vector<BHandler*> fHandlers;
  std::shared_ptr<Completion> fCompletion;
};
