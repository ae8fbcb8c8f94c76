#include "clock/TCopyLinks.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>

#include "codes/MessageCodes.h"
#include "clock/StepLength.h"
#include "clock/TLinkSender.h"
#include "platform/app/Application.h"

namespace {

// Seeds the serials of this clock's chains, so that no other copy can foretell them.
uint64 SerialSeed(team_id team) {
  uint64 seed = 0;
  if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != ssize_t(sizeof seed)) seed = 0;
  return seed ^ (uint64(uint32(team)) << 32) ^ uint64(system_time());
}

team_id OwnTeam() { return be_app ? be_app->Team() : team_id(getpid()); }

}  // namespace

TCopyLinks::TCopyLinks(BLooper* clock)
    : fSender(new TLinkSender(clock)),
      fSenderMessenger(fSender),
      fChains(OwnTeam(), SerialSeed(OwnTeam())) {}

TCopyLinks::~TCopyLinks() { fSenderMessenger.SendMessage(B_QUIT_REQUESTED); }

bool TCopyLinks::Continue(const BMessage* message, Chain* chain, const bigtime_t* begins) {
  // Out of date: held up on the way (a copy that was stopped, a full queue).
  int64 until;
  if (message->FindInt64(FIELD_UNTIL, &until) == B_OK && media_time() > until) return false;
  int32 origin = 0;
  bool marked = message->FindInt32(FIELD_ORIGIN, &origin) == B_OK;
  const int32 serial = message->FindInt32(FIELD_SERIAL);
  const int32 hops = message->FindInt32(FIELD_HOPS);
  TChainRecord::Verdict verdict =
      begins != nullptr
          ? fChains.TakeStart(marked, origin, serial, hops, message->SenderTeam(), begins,
                              system_time(), chain)
          : fChains.Take(marked, origin, serial, hops, message->SenderTeam(), system_time(),
                         chain);
  if (verdict != TChainRecord::kNew) return false;
  // As this copy passes it on.
  if (marked) chain->hops++;
  return true;
}

void TCopyLinks::SendStart(team_id team, const Chain& chain, bigtime_t begins,
                           bigtime_t stepLength) {
  BMessage start(MSG_REMOTE_START);
  start.AddInt32(FIELD_ORIGIN, chain.origin);
  start.AddInt32(FIELD_SERIAL, chain.serial);
  start.AddInt32(FIELD_HOPS, chain.hops);
  // The moment the run begins, passed on unchanged from copy to copy. A start held up on
  // its way to the next copy until a step after that moment, or after this copy's next tick
  // when the moment has passed, is stale.
  start.AddInt64(FIELD_START_TIME, begins);
  start.AddInt64(FIELD_UNTIL,
                 std::max(begins, media_time() + StepLength::kTickMicroseconds) + stepLength);
  Send(team, start);
}

void TCopyLinks::SendClock(team_id team, const Chain& chain, int32 data, int32 position,
                           bigtime_t until, int64 microBpm) {
  BMessage clock(MSG_EXT_CLOCK);
  clock.AddInt32(FIELD_DATA, data);
  clock.AddInt32(FIELD_TICK, position);
  clock.AddInt32(FIELD_ORIGIN, chain.origin);
  clock.AddInt32(FIELD_SERIAL, chain.serial);
  clock.AddInt32(FIELD_HOPS, chain.hops);
  clock.AddInt64(FIELD_UNTIL, until);
  if (microBpm > 0) clock.AddInt64(FIELD_MICRO_BPM, microBpm);
  Send(team, clock);
}

void TCopyLinks::Release(team_id team) {
  BMessage release(MSG_INT_CLOCK);
  Send(team, release);
}

void TCopyLinks::Lost(team_id team, int32* startTarget, int32* endTarget, int32* clockTarget,
                      const BMessenger& view) {
  if (team <= 0) return;
  int32 links = 0;
  auto drop = [&](int32* target, int32 link, uint32 menu) {
    if (*target != team) return;
    *target = 0;
    links |= link;
    BMessage off(MSG_LINK_OFF);
    off.AddInt32(FIELD_DATA, int32(menu));
    view.SendMessage(&off);
  };
  drop(startTarget, TLinkSender::kStartTrigger, MSG_START_TRIGGER);
  drop(endTarget, TLinkSender::kEndTrigger, MSG_END_TRIGGER);
  drop(clockTarget, TLinkSender::kClockOut, MSG_CLOCK_TARGET);
  // Whatever the clock posted for that copy until now is dropped; the sender reports.
  BMessage dropped(MSG_LINK_DROPPED);
  dropped.AddInt32(FIELD_TEAM, team);
  dropped.AddInt32(FIELD_DATA, links);
  fSenderMessenger.SendMessage(&dropped);
}

void TCopyLinks::Send(team_id team, BMessage& message) {
  message.AddInt32(FIELD_TO, team);
  fSenderMessenger.SendMessage(&message);
}

TCopyLinks::Entry TCopyLinks::Place(bool named, bigtime_t begins, bigtime_t ticktime,
                                    bigtime_t now, bigtime_t length, int32 runLength,
                                    bigtime_t tickPeriod) {
  // The run begins on the moment the start names: the moment the first copy's run began,
  // however many copies passed the start on. That moment may lie up to two ticks ahead of
  // now, or behind it, when the start came in while a tick slept or took hops of a tick
  // each: the step the run is in by now then plays at once, on its own moment (the steps
  // before it are over), and the clock keeps the first copy's grid from then on. "Now" is
  // the latest tick, or the media time when a tick woke late and the clock is behind. A
  // moment further ahead, or a whole run ago, is met at the next tick as usual.
  const bigtime_t latest = std::max(ticktime, now);
  Entry entry{ticktime + tickPeriod, 0, ticktime};
  if (named && begins <= latest + 2 * tickPeriod && begins > latest - length * runLength) {
    entry.moment = begins;
    if (begins <= latest) entry.from = int32((latest - begins) / length);
    entry.ticktime = begins + entry.from * length - tickPeriod;
  }
  return entry;
}
