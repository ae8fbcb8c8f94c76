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
//    socket's peer credentials tell it, is the copy it names;
//  - a start names the moment its run begins, the same on every hop. A start of a new chain
//    for the moment the run this copy plays began is one it is beginning already (in a
//    ring or chain of copies in Repeat, each copy's own wrap and its neighbour's start
//    meet there): it is taken, but neither played again nor passed on, since the run
//    passed its own start on as it began.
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
    kBegun,    // a new start for the moment of the run this copy is beginning already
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
  // The same for a start that names the moment its run begins (`moment` null: none):
  // kBegun instead of kNew when that is the moment of the run in progress here.
  Verdict TakeStart(bool hasOrigin, int32 origin, int32 serial, int32 hops, team_id sender,
                    const bigtime_t* moment, bigtime_t now, Chain* chain);

  // A run begins here: its first step plays at `moment`. Until it ends, a start for that
  // moment is kBegun.
  void RunBegins(bigtime_t moment) {
    fRunMoment = moment;
    fInRun = true;
  }
  void RunEnded() { fInRun = false; }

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
  bool fInRun = false;
  bigtime_t fRunMoment = 0;
};
