/*
 * Draws serials for chains begun here and judges the marks on received ones. TakeStart runs Take
 * first, then compares a new start's moment with the one RunBegins stored. The table and generator
 * state have no lock, so calls must stay on one thread.
 */
#include "clock/TChainRecord.h"

TChainRecord::TChainRecord(team_id self, uint64 seed) : fSelf(self), fState(seed) {}

uint32 TChainRecord::NextSerial() {
  // splitmix64: every seed gives a long, evenly spread sequence.
  for (;;) {
    fState += 0x9e3779b97f4a7c15ull;
    uint64 z = fState;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    uint32 serial = uint32(z);
    // Take refuses serial 0, so another copy would drop a chain that carried it.
    if (serial != 0) return serial;
  }
}

TChainRecord::Chain TChainRecord::Begin() { return Chain{fSelf, int32(NextSerial()), 0}; }

TChainRecord::Verdict TChainRecord::Take(bool hasOrigin, int32 origin, int32 serial,
                                         int32 hops, team_id sender, bigtime_t now,
                                         Chain* chain) {
  if (!hasOrigin) {
    *chain = Begin();
    return kNew;
  }
  if (origin <= 0 || serial == 0 || hops < 0 || hops >= kMaxHops) return kRefused;
  if (hops == 0 && sender > 0 && origin != sender) return kRefused;
  // Begin enters nothing in the table, so this test is what stops an own chain coming round.
  if (origin == fSelf) return kSeen;

  // The pair goes into a free or expired slot, else into the one taken longest ago.
  Entry* slot = nullptr;
  bool slotLive = true;
  for (Entry& entry : fEntries) {
    // A pair taken at 1,000,000 is live through 2,999,999 and expired at 3,000,000.
    bool live = entry.taken != 0 && now - entry.taken < kKeep;
    if (live && entry.origin == origin && entry.serial == serial) return kSeen;
    if (!live) {
      // The first free slot is kept, but the scan goes on because the same pair may sit further
      // along.
      if (slotLive) {
        slot = &entry;
        slotLive = false;
      }
    } else if (slotLive && (slot == nullptr || entry.taken < slot->taken)) {
      slot = &entry;
    }
  }
  slot->origin = origin;
  slot->serial = serial;
  // Zero marks a free slot, so time 0 is stored as 1.
  slot->taken = now != 0 ? now : 1;
  *chain = Chain{origin, serial, hops};
  return kNew;
}

TChainRecord::Verdict TChainRecord::TakeStart(bool hasOrigin, int32 origin, int32 serial,
                                              int32 hops, team_id sender,
                                              const bigtime_t* moment, bigtime_t now,
                                              Chain* chain) {
  Verdict verdict = Take(hasOrigin, origin, serial, hops, sender, now, chain);
  // Take has already recorded a marked start's pair, so its repeat within kKeep gives kSeen.
  if (verdict == kNew && moment != nullptr && fInRun && *moment == fRunMoment) return kBegun;
  return verdict;
}
