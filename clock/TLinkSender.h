#pragma once
#include <atomic>

#include "platform/app/Looper.h"
#include "platform/app/Messenger.h"

// Sends the step clock's messages to other running copies, so that the clock never waits
// on another process. A looper at normal priority: the clock posts it each message with the
// int32 FIELD_TO of the copy it is for and goes on ticking.
//
// Every copy has a small outbox here. A send never waits: what a copy has no room for
// stays in its outbox and is tried again every kRetry, for at most kSendWait; then it is
// dropped. In an outbox a newer "eclk" replaces one still waiting (only the newest
// position matters), a start ("str2") is never replaced but is dropped once out of date
// (its FIELD_UNTIL has passed), and when the outbox is full the oldest message goes.
// A copy that has taken nothing for kGiveUp is given up: its outbox is emptied, the clock
// is told ("lnkl"), and what the clock still posts for it is dropped until the clock
// answers ("lnkd") with the links it turned off, which the sender reports in one line on
// standard error. A copy that has gone is a quiet loss, as any send to it is.
class TLinkSender : public BLooper {
public:
  static constexpr int kOutbox = 8;
  static constexpr int kCopies = 8;
  static constexpr bigtime_t kSendWait = 50'000;
  static constexpr bigtime_t kGiveUp = 500'000;
  static constexpr bigtime_t kRetry = 2'000;

  // The links a dropped copy was on, as "lnkd" names them.
  enum Link : int32 { kStartTrigger = 1, kEndTrigger = 2, kClockOut = 4 };

  // `clock` hears of copies that stopped answering.
  explicit TLinkSender(BLooper* clock);

  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;

  // Messages dropped so far (out of date, no room, or waited too long). Any thread.
  int64 Dropped() const { return fDropped.load(std::memory_order_relaxed); }

private:
  struct Waiting {
    BMessage message;
    bigtime_t queued;
  };
  struct Outbox {
    team_id team = 0;
    bool lost = false;           // given up; the clock has not answered yet
    bigtime_t blockedSince = 0;  // 0 while the copy takes what is sent
    int first = 0;
    int count = 0;
    Waiting items[kOutbox];
  };

  Outbox* OutboxFor(team_id team);
  void Queue(Outbox* box, const BMessage& message, bigtime_t now);
  // Sends what waits, oldest first, until the copy has no room. True when all went.
  bool Flush(Outbox* box, bigtime_t now);
  void DropFirst(Outbox* box, bool counted);
  void GiveUp(Outbox* box);
  void Report(team_id team, int32 links);

  BMessenger fClock;
  Outbox fBoxes[kCopies];
  bool fRetryPosted = false;
  std::atomic<int64> fDropped{0};
};
