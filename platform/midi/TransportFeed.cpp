/*
 * Trades slot indices through fMiddle; the three indices stay distinct, so writer and reader never
 * touch the same slot.
 */
#include "platform/midi/TransportFeed.h"

void TransportFeed::Write(const TransportState& state) {
  fSlots[fBack] = state;
  fBack = int(fMiddle.exchange(uint32(fBack) | kFresh, std::memory_order_acq_rel) & 3);
}

TransportState TransportFeed::Read() {
  // Without the fresh bit fFront is already the newest state, and swapping would fetch an older
  // one.
  if (fMiddle.load(std::memory_order_relaxed) & kFresh)
    fFront = int(fMiddle.exchange(uint32(fFront), std::memory_order_acq_rel) & 3);
  return fSlots[fFront];
}
