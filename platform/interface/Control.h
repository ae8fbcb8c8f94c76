#pragma once
#include "platform/app/Invoker.h"
#include "platform/interface/View.h"

class BLooper;

// A view that holds an int32 value and a message, and sends copies of the message to a
// target (it is the invoker of its own message).
class BControl : public BView, public BInvoker {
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

  // As BInvoker's; with no target set, the control's window receives the message.
  status_t Invoke(BMessage* message = nullptr) override;

private:
  int32 fValue = 0;
  char* fLabel = nullptr;
  bool fEnabled = true;
};
