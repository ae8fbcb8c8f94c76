/*
 * Keeps the value, label and enabled state behind a view, redrawing when they are set, and sends
 * the control's message either to its target or to its window. Setting the value or enabled state
 * to what it already is does nothing.
 */
#include "platform/interface/Control.h"

#include <cstring>

#include "platform/app/Looper.h"
#include "platform/app/Messenger.h"
#include "platform/interface/Window.h"

namespace {

// The caller owns the new array and must free it with delete[]; null stays null.
char* CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
                   uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), BInvoker(message), fLabel(CopyText(label)) {}

BControl::~BControl() { delete[] fLabel; }

void BControl::SetValue(int32 value) {
  if (value == fValue) return;
  fValue = value;
  Invalidate();
}

void BControl::SetLabel(const char* label) {
  delete[] fLabel;
  fLabel = CopyText(label);
  Invalidate();
}

void BControl::SetEnabled(bool enabled) {
  if (enabled == fEnabled) return;
  fEnabled = enabled;
  Invalidate();
}

status_t BControl::Invoke(BMessage* message) {
  if (HasTarget()) return BInvoker::Invoke(message);
  // Without a target, a message passed in wins over the control's own. With neither the result is
  // B_BAD_VALUE, and outside a window B_BAD_PORT_ID.
  const BMessage* send = message ? message : Message();
  if (send == nullptr) return B_BAD_VALUE;
  BWindow* window = Window();
  if (window == nullptr) return B_BAD_PORT_ID;
  return window->PostMessage(send);
}
