/*
 * Forwards the clock's messages to other copies through small ring buffers, one per copy. Each
 * pass of MessageReceived takes in one message and then flushes every outbox with something
 * waiting. A copy without room leaves its messages in place, and a posted MSG_LINK_RETRY brings
 * the loop back to them. A copy that stays blocked too long goes to GiveUp, which marks its outbox
 * lost until the clock answers with MSG_LINK_DROPPED.
 */
#include "clock/TLinkSender.h"

#include <cstdio>
#include <cstring>

#include "codes/MessageCodes.h"

TLinkSender::TLinkSender(BLooper* clock)
    : BLooper("link sender", B_NORMAL_PRIORITY, 100), fClock(clock) {
  // Starts the looper's thread, so it comes after the members that the handler uses are set up.
  Run();
}

void TLinkSender::MessageReceived(BMessage* message) {
  const bigtime_t now = system_time();
  switch (message->what) {
    case MSG_REMOTE_START:
    case MSG_EXT_CLOCK:
    case MSG_INT_CLOCK: {
      team_id team = message->FindInt32(FIELD_TO);
      if (team <= 0) break;
      Outbox* box = OutboxFor(team);
      if (box->lost) {
        fDropped.fetch_add(1, std::memory_order_relaxed);
        break;
      }
      BMessage outgoing(*message);
      outgoing.RemoveName(FIELD_TO);
      Queue(box, outgoing, now);
      break;
    }
    case MSG_LINK_DROPPED: {
      team_id team = message->FindInt32(FIELD_TEAM);
      Report(team, message->FindInt32(FIELD_DATA));
      for (Outbox& box : fBoxes)
        if (box.team == team) box.lost = false;
      break;
    }
    case MSG_LINK_RETRY:
      fRetryPosted = false;
      break;
    default:
      break;
  }

  bool waiting = false;
  for (Outbox& box : fBoxes) {
    if (box.count > 0 && !Flush(&box, now)) waiting = true;
  }
  // The flag keeps at most one retry in the queue, however many posts arrive before it is handled.
  if (waiting && !fRetryPosted) {
    // Something waits for room: look again shortly. New posts are handled meanwhile.
    snooze(kRetry);
    fRetryPosted = true;
    PostMessage(MSG_LINK_RETRY);
  }
}

bool TLinkSender::QuitRequested() {
  // Whatever can go without waiting goes; the rest is dropped.
  const bigtime_t now = system_time();
  for (Outbox& box : fBoxes) {
    if (box.count > 0) Flush(&box, now);
  }
  return true;
}

TLinkSender::Outbox* TLinkSender::OutboxFor(team_id team) {
  for (Outbox& box : fBoxes)
    if (box.team == team) return &box;
  // An unused outbox, else one with nothing waiting, else the first one's messages go.
  Outbox* spare = nullptr;
  for (Outbox& box : fBoxes)
    if (spare == nullptr && box.team == 0) spare = &box;
  // A lost outbox is empty too but is passed over here, so that it goes on dropping the clock's
  // posts until the answer comes.
  for (Outbox& box : fBoxes)
    if (spare == nullptr && box.count == 0 && !box.lost) spare = &box;
  if (spare == nullptr) spare = &fBoxes[0];
  while (spare->count > 0) DropFirst(spare, true);
  spare->team = team;
  spare->lost = false;
  spare->blockedSince = 0;
  spare->first = 0;
  return spare;
}

void TLinkSender::Queue(Outbox* box, const BMessage& message, bigtime_t now) {
  if (message.what == MSG_EXT_CLOCK && box->count > 0) {
    // The newest message's slot: with first 6 and count 3 the ring holds slots 6, 7 and 0, and (6
    // + 3 - 1) % 8 is 0.
    Waiting& last = box->items[(box->first + box->count - 1) % kOutbox];
    // A clock with a start queued behind it stays, or the newer position would overtake that
    // start. The slot keeps its old `queued` time, so fresh positions do not prolong the wait.
    if (last.message.what == MSG_EXT_CLOCK) {
      // Only the newest clock position matters.
      last.message = message;
      fDropped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
  if (box->count == kOutbox) DropFirst(box, true);
  Waiting& slot = box->items[(box->first + box->count) % kOutbox];
  slot.message = message;
  slot.queued = now;
  box->count++;
}

void TLinkSender::DropFirst(Outbox* box, bool counted) {
  box->items[box->first].message.MakeEmpty();
  box->first = (box->first + 1) % kOutbox;
  box->count--;
  if (counted) fDropped.fetch_add(1, std::memory_order_relaxed);
}

bool TLinkSender::Flush(Outbox* box, bigtime_t now) {
  const BMessenger copy(MY_SIG, box->team);
  while (box->count > 0) {
    Waiting& first = box->items[box->first];
    int64 until;
    // The clock's moments are media time.
    if (first.message.FindInt64(FIELD_UNTIL, &until) == B_OK && media_time() > until &&
        first.message.what == MSG_REMOTE_START) {
      DropFirst(box, true);  // a start that comes too late would only disturb
      continue;
    }
    status_t status = copy.SendMessage(&first.message, nullptr, 0);
    if (status == B_WOULD_BLOCK || status == B_TIMED_OUT) {
      // Dropping an aged message below leaves this time alone, so refusals add up across messages;
      // otherwise the 50 ms of kSendWait would keep it from reaching the 500 ms of kGiveUp.
      if (box->blockedSince == 0) box->blockedSince = now;
      if (now - box->blockedSince >= kGiveUp) {
        GiveUp(box);
        // True because the emptied outbox needs no retry.
        return true;
      }
      if (now - first.queued >= kSendWait) {
        DropFirst(box, true);
        continue;
      }
      return false;
    }
    // Sent, or lost with a copy that has gone.
    box->blockedSince = 0;
    DropFirst(box, status != B_OK);
  }
  return true;
}

void TLinkSender::GiveUp(Outbox* box) {
  while (box->count > 0) DropFirst(box, true);
  box->lost = true;
  box->blockedSince = 0;
  BMessage lost(MSG_LINK_LOST);
  lost.AddInt32(FIELD_TEAM, box->team);
  fClock.SendMessage(&lost);
}

// Each set bit adds one entry: links 5 (1 + 4) ends the line with "Start Trigger off, Clock Out
// off".
void TLinkSender::Report(team_id team, int32 links) {
  if (links == 0) return;
  static const struct {
    int32 bit;
    const char* name;
  } kNames[] = {{kStartTrigger, "Start Trigger"}, {kEndTrigger, "End Trigger"},
                {kClockOut, "Clock Out"}};
  char line[128];
  int length = snprintf(line, sizeof line, "# %ld stopped answering;", long(team));
  const char* separator = " ";
  for (const auto& link : kNames) {
    if ((links & link.bit) == 0) continue;
    length += snprintf(line + length, sizeof line - size_t(length), "%s%s off", separator,
                       link.name);
    separator = ", ";
  }
  fprintf(stderr, "%s\n", line);
}
