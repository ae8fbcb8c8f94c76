#pragma once
#include "platform/interface/View.h"

class BLooper;

// A view that holds an int32 value and a message, and sends copies of the message to a
// target (it is the invoker of its own message).
class BControl : public BView {
public:
  BControl(BRect frame, const char* name, const char* label, BMessage* message,
           uint32 resizingMode, uint32 flags);
  // Deletes its message.
  ~BControl() override;

  // Stores the value and redraws the control when it changed.
  virtual void SetValue(int32 value);
  int32 Value() const { return fValue; }

  virtual void SetLabel(const char* label);
  const char* Label() const { return fLabel; }

  virtual void SetEnabled(bool enabled);
  bool IsEnabled() const { return fEnabled; }

  // The control's own message (it keeps ownership); a new one replaces and deletes the old.
  BMessage* Message() const { return fMessage; }
  void SetMessage(BMessage* message);
  uint32 Command() const { return fMessage ? fMessage->what : 0; }

  // A handler (in its looper), or a looper passed as handler, or a looper alone. With no
  // target the control's window receives the messages.
  status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
  BHandler* Target(BLooper** looper = nullptr) const;

  // Posts a copy of `message` (or of Message() when null) to the target, or to the window
  // when no target is set. B_BAD_VALUE when there is nothing to send, B_BAD_PORT_ID when
  // there is no one to receive it.
  virtual status_t Invoke(BMessage* message = nullptr);

private:
  int32 fValue = 0;
  char* fLabel = nullptr;
  bool fEnabled = true;
  BMessage* fMessage;
  BHandler* fTargetHandler = nullptr;
  BLooper* fTargetLooper = nullptr;
};
