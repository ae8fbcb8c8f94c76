#include "platform/app/Application.h"

#include <unistd.h>

#include "platform/app/LooperQueue.h"
#include "platform/app/RemoteTransport.h"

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
