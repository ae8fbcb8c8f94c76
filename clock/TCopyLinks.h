#pragma once
#include "platform/app/Message.h"
#include "platform/app/Messenger.h"
#include "clock/TChainRecord.h"

class BLooper;
class TLinkSender;

// The step clock's links to other running copies: what it sends them (a start for the
// copy a run's start or end triggers, its tempo and tick for the copy that follows its
// clock, the release of that copy) and which of the starts and clock messages it receives
// it takes. Sending goes through the clock's link sender (TLinkSender), a looper of its own,
// so that no other process can hold up a tick; which received chains are taken is for the
// chain record (TChainRecord).
//
// A plain class the clock owns and calls on its own thread only; it allocates nothing
// there (the messages it makes hold numbers only).
class TCopyLinks {
public:
  using Chain = TChainRecord::Chain;

  // Where a run that a received start names begins: at `moment`, with step `from` playing
  // first, and the clock's latest tick as it then stands (on the first copy's grid, when
  // the clock takes it).
  struct Entry {
    bigtime_t moment;
    int32 from;
    bigtime_t ticktime;
  };

  // `clock` hears of copies that stopped answering.
  explicit TCopyLinks(BLooper* clock);
  // The sender goes after whatever the clock posted it last (a quitting clock's "iclk").
  ~TCopyLinks();
  TCopyLinks(const TCopyLinks&) = delete;
  TCopyLinks& operator=(const TCopyLinks&) = delete;

  void SetTeam(team_id team) { fChains.SetSelf(team); }
  team_id Team() const { return fChains.Self(); }

  // A chain begun here.
  Chain Begin() { return fChains.Begin(); }
  void RunBegins(bigtime_t moment) { fChains.RunBegins(moment); }
  void RunEnded() { fChains.RunEnded(); }

  // Finds the chain a received message belongs to, as this copy passes it on. False when
  // the message is to be dropped: handled already, out of date, or not genuine, or a start
  // (`begins`: the moment it names, if any) that this copy is beginning already.
  bool Continue(const BMessage* message, Chain* chain, const bigtime_t* begins = nullptr);

  // A start of a run that begins at `begins`, whose steps last `stepLength`.
  void SendStart(team_id team, const Chain& chain, bigtime_t begins, bigtime_t stepLength);
  // The tempo and the tick to the copy that follows this clock; stale after `until`. An
  // exact tempo (`microBpm`, 0: none) goes with them in a field older copies pass over.
  void SendClock(team_id team, const Chain& chain, int32 data, int32 position, bigtime_t until,
                 int64 microBpm);
  // Lets the copy that followed this clock go back to its own tempo.
  void Release(team_id team);
  // Copy `team` stopped answering: the links to it (those of the targets given that name it)
  // are turned off, `view` is told of each link menu to show "off", and whatever the clock
  // posted for that copy is dropped; the sender reports.
  void Lost(team_id team, int32* startTarget, int32* endTarget, int32* clockTarget,
            const BMessenger& view);

  // Where a received start's run begins. `named`: the start names the moment `begins`;
  // `ticktime` is the clock's latest tick, `now` the media time, `length` the step's
  // length, `runLength` the steps of a run.
  static Entry Place(bool named, bigtime_t begins, bigtime_t ticktime, bigtime_t now,
                     bigtime_t length, int32 runLength, bigtime_t tickPeriod);

private:
  // Hands the message to the link sender; the clock never waits on another copy.
  void Send(team_id team, BMessage& message);

  TLinkSender* fSender;
  BMessenger fSenderMessenger;
  TChainRecord fChains;
};
