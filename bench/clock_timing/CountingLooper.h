#pragma once
#include <atomic>

#include "platform/app/Looper.h"

// Stands in for the note output and the panel's window: counts what reaches it, and the
// panel view inside it does the same.
class CountingLooper : public BLooper {
public:
  CountingLooper() : BLooper(nullptr, B_NORMAL_PRIORITY, 100) {}
  void MessageReceived(BMessage*) override { fCount.fetch_add(1, std::memory_order_relaxed); }
  long Count() const { return fCount.load(); }

private:
  std::atomic<long> fCount{0};
};
