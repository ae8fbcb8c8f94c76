#pragma once
#include <atomic>

#include "platform/app/Handler.h"

// Stands in for the panel view: counts the lamp messages it is sent.
class CountingView : public BHandler {
public:
  void MessageReceived(BMessage*) override { fCount.fetch_add(1, std::memory_order_relaxed); }
  long Count() const { return fCount.load(); }

private:
  std::atomic<long> fCount{0};
};
