#include "platform/app/Application.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/app/LooperQueue.h"
#include "platform/app/Messenger.h"
#include "platform/app/RemoteTransport.h"
#include "platform/kernel/TimeSource.h"

BApplication* be_app = nullptr;

namespace {

// A window that has gone tells the application.
constexpr uint32 kWindowClosed = FourCC("_WCL");

// The open windows, by messenger (a window may end while the application asks it to
// quit). The lock guards only the list.
struct OpenWindow {
  BLooper* window;
  BMessenger messenger;
};
struct Windows {
  std::mutex lock;
  std::vector<OpenWindow> open;
};
// Made once and never destroyed: a window may end while the process exits.
Windows& TheWindows() {
  static Windows* windows = new Windows;
  return *windows;
}

}  // namespace

void BApplication::WindowOpened(BLooper* window) {
  std::lock_guard<std::mutex> lock(TheWindows().lock);
  TheWindows().open.push_back(OpenWindow{window, BMessenger(nullptr, window)});
}

void BApplication::WindowClosed(BLooper* window) {
  {
    std::lock_guard<std::mutex> lock(TheWindows().lock);
    TheWindows().open.erase(std::remove_if(TheWindows().open.begin(), TheWindows().open.end(),
                                  [window](const OpenWindow& w) { return w.window == window; }),
                   TheWindows().open.end());
  }
  if (be_app != nullptr) be_app->PostMessage(kWindowClosed);
}

BApplication::BApplication(const AppIdentity& identity)
    : BLooper("application", B_NORMAL_PRIORITY, 100),
      fSignature(identity.signature ? identity.signature : "") {
  AppIdentity::Tell(identity);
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

bool BApplication::QuitRequested() {
  std::vector<BMessenger> open;
  {
    // A window whose thread never ran cannot be asked; it goes with the application.
    // (A window leaves the list before its looper part is destroyed.)
    std::lock_guard<std::mutex> lock(TheWindows().lock);
    for (const OpenWindow& w : TheWindows().open)
      if (w.window->IsRunning()) open.push_back(w.messenger);
  }
  if (open.empty()) return true;
  // Each window runs its own quit sequence; the last one to go ends the application. A
  // window already quitting drops the request.
  for (const BMessenger& window : open) window.SendMessage(B_QUIT_REQUESTED);
  fQuitting = true;
  return false;
}

void BApplication::DispatchMessage(BMessage* message, BHandler* target) {
  if (message->what == kWindowClosed && target == this) {
    std::lock_guard<std::mutex> lock(TheWindows().lock);
    bool running = false;
    for (const OpenWindow& w : TheWindows().open) running = running || w.window->IsRunning();
    if (fQuitting && !running) fQuitPending = true;
    return;
  }
  BLooper::DispatchMessage(message, target);
}

team_id BApplication::Team() const { return team_id(getpid()); }
