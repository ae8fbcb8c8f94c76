#pragma once
#include <atomic>

#include "platform/midi/TransportState.h"

// Hands transport states from one writer (a JACK process callback) to one reader (the step
// clock) without a lock: a triple buffer. The writer fills a slot of its own and swaps it
// for the shared one; the reader swaps the shared one for its own when it is newer. Neither
// ever waits, and the reader always has a whole state, the newest one written.
class TransportFeed {
public:
  TransportFeed() = default;
  TransportFeed(const TransportFeed&) = delete;
  TransportFeed& operator=(const TransportFeed&) = delete;

  // The writer only.
  void Write(const TransportState& state);
  // The reader only: the newest state written (valid is false before the first).
  TransportState Read();

private:
  static constexpr uint32 kFresh = 4;

  TransportState fSlots[3];
  int fBack = 0;
  int fFront = 1;
  std::atomic<uint32> fMiddle{2};
};
