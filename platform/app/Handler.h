#pragma once
#include "platform/kernel/OS.h"

class BLooper;
class BMessage;

// A token names a handler without pointing at it, so that a message queued for a handler
// that has since been deleted is recognised and dropped.
typedef uint64 handler_token;
constexpr handler_token B_NULL_TOKEN = 0;

// Receives messages on the thread of the looper it belongs to.
class BHandler {
public:
  explicit BHandler(const char* name = nullptr);
  virtual ~BHandler();

  virtual void MessageReceived(BMessage* message);

  BLooper* Looper() const { return fLooper; }
  const char* Name() const { return fName; }
  handler_token Token() const { return fToken; }

  // The live handler with this token, or null. Call it only on the thread that may delete
  // the handler (its looper's thread).
  static BHandler* FromToken(handler_token token);

private:
  friend class BLooper;
  BLooper* fLooper = nullptr;
  char fName[32];
  handler_token fToken;
};
