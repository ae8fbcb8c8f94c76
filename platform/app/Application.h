#pragma once
#include <string>

#include "platform/app/Looper.h"

class BApplication;
// The running application's looper.
extern BApplication* be_app;

// The application object: its looper runs on the thread that calls Run().
class BApplication : public BLooper {
public:
  explicit BApplication(const char* signature);
  ~BApplication() override;

  // Makes the calling thread the application looper; returns when the application quits.
  virtual void Run() override;
  void Quit() override;
  bool QuitRequested() override;

  const char* Signature() const { return fSignature.c_str(); }
  // This running copy's process id.
  team_id Team() const;

private:
  std::string fSignature;
};
