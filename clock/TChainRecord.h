#pragma once
#include "platform/kernel/OS.h"

// Ends the loops that links between copies can form. Every start and clock message that
// travels between copies belongs to a chain: the copy that began it (its origin), a number
// that copy drew for it (its serial), and how many copies have passed it on (its hops).
// A copy takes a chain once and passes on only what it takes, so a chain that comes round
// a ring ends where it has been.
//
// What holds, whatever a peer sends:
//  - a chain is refused once it has passed kMaxHops copies, so every message is passed on
//    a bounded number of times even when the record below has been flooded;
//  - the record remembers the (origin, serial) pairs it took for kKeep, in kSize slots; a
//    pair is new or seen, never older or newer, so no serial a peer sends can make another
//    copy's later chains look handled (serials are drawn at random, not counted);
//  - on its first hop a chain must come from its origin: the sending process, as the
//    socket's peer credentials tell it, is the copy it names.
//
// No threads and no allocation: the clock consults it on its own thread.
class TChainRecord {
public:
  static constexpr int kSize = 64;
  static constexpr bigtime_t kKeep = 2'000'000;  // microseconds
  static constexpr int32 kMaxHops = 32;

  struct Chain {
    int32 origin;
    int32 serial;
    int32 hops;  // copies that have passed it on before this one
  };

  enum Verdict {
    kNew,      // not seen before: handle it and pass it on
    kSeen,     // handled already, or begun here
    kRefused,  // a mark that cannot be genuine, or a chain past its hops
  };

  TChainRecord(team_id self, uint64 seed);

  void SetSelf(team_id self) { fSelf = self; }
  team_id Self() const { return fSelf; }

  // A chain begun here.
  Chain Begin();

  // Decides about a received mark. `hasOrigin` false means the sender marks no chains;
  // the message then begins a chain here (*chain says which). `sender` is the process the
  // message came from, 0 when it was posted within this process. `now` ages the record.
  Verdict Take(bool hasOrigin, int32 origin, int32 serial, int32 hops, team_id sender,
               bigtime_t now, Chain* chain);

private:
  struct Entry {
    int32 origin;
    int32 serial;
    bigtime_t taken;  // 0: free
  };

  uint32 NextSerial();

  team_id fSelf;
  uint64 fState;
  Entry fEntries[kSize] = {};
};
