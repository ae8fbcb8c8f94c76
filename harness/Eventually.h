#pragma once
#include <chrono>
#include <thread>

// Asks `condition` every few milliseconds until it holds, for up to `limitMs`: a guard
// against a hang, never a measure of speed. True once it has held. Tests and benchmarks
// wait with this for what another thread or process makes true.
template <typename Condition>
bool Eventually(Condition condition, int limitMs = 10000) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= giveUp) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
