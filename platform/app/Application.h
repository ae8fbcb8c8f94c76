#pragma once
#include <string>

#include "platform/app/Looper.h"
#include "platform/kernel/AppIdentity.h"

class BApplication;
// The running application's looper.
extern BApplication* be_app;

// The application object: its looper runs on the thread that calls Run(). Making it tells
// the platform the application's identity (see AppIdentity).
class BApplication : public BLooper {
public:
  explicit BApplication(const AppIdentity& identity);
  ~BApplication() override;

  // Makes the calling thread the application looper; returns when the application quits.
  virtual void Run() override;
  void Quit() override;
  // Asks every open window to quit, and agrees once none is left: a quit request from
  // anywhere (another thread, a signal) runs each window's own quit sequence first.
  bool QuitRequested() override;
  void DispatchMessage(BMessage* message, BHandler* target) override;

  // Windows tell the application that they are open and that they have gone.
  static void WindowOpened(BLooper* window);
  static void WindowClosed(BLooper* window);

  const char* Signature() const { return fSignature.c_str(); }
  // This running copy's process id.
  team_id Team() const;

private:
  std::string fSignature;
  bool fQuitting = false;  // a quit waits for the windows to go
};
