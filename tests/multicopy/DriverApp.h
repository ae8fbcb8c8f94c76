#pragma once
#include "app/OrloApp.h"

// The real application (its forwarding of other copies' messages included) and window, with
// an instrument whose clock reports what it handles. It reports each message that reaches it.
class DriverApp : public OrloApp {
public:
  DriverApp();

  // Reports when a message from another copy reaches the application, then forwards it.
  void MessageReceived(BMessage* message) override;
};
