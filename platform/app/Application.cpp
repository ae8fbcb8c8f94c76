#include "platform/app/Application.h"

#include <unistd.h>

#include "platform/app/LooperQueue.h"
#include "platform/app/RemoteTransport.h"
#include "platform/kernel/TimeSource.h"

BApplication* be_app = nullptr;

BApplication::BApplication(const char* signature)
    : BLooper("application", B_NORMAL_PRIORITY, 100), fSignature(signature ? signature : "") {
  fDeleteWhenDone = false;
  be_app = this;
  RemoteTransport::Current()->Listen(this);
}

BApplication::~BApplication() {
  RemoteTransport::Current()->StopListening();
  if (be_app == this) be_app = nullptr;
}

void BApplication::Run() {
  fQuitPending = false;
  RunOnCallingThread();
  // Windows end on their own threads after asking the application to quit; let them finish
  // before the program goes on to exit.
  // A thread watched by simulated time is idle meanwhile.
  TimeSource* time = TimeSource::CountingThisThread();
  if (time) time->BeginIdle();
  WaitForLoopersTheApplicationWaitsFor(3'000'000);
  if (time) time->EndIdle();
}

void BApplication::Quit() {
  if (IsLooperThread() || !IsRunning()) {
    fQuitPending = true;
    return;
  }
  // From another thread: ask the loop to end; Run() then returns on its own thread.
  Enqueue(BMessage(FourCC("_QIT")), B_NULL_TOKEN, false, logical_time());
}

bool BApplication::QuitRequested() { return true; }

team_id BApplication::Team() const { return team_id(getpid()); }
