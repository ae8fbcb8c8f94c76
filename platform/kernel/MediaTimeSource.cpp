/*
 * Keeps media time as one published pair, a frame and the system time it stands for, and
 * extrapolates from it with the system clock. PeriodStarts replaces the pair for the owning
 * stream. StreamEnded turns it into a plain offset from system time, so the clock keeps running.
 * Readers copy the whole state through Read and do their arithmetic on that copy, so rate, pair
 * and base fit together. When the frames start somewhere else, the base number rises and fShift
 * records the distance, which FollowInto uses to carry older moments over.
 */
#include "platform/kernel/MediaTimeSource.h"

#include <cmath>

namespace {

MediaTimeSource sProcessSource;

// Floor division for a positive divisor.
__int128 FloorDiv(__int128 value, __int128 divisor) {
  // C++ division truncates toward zero, so a negative value with a remainder needs one less: -3 /
  // 2 gives -1, corrected to -2.
  __int128 quotient = value / divisor;
  if (value % divisor != 0 && value < 0) quotient--;
  return quotient;
}

}  // namespace

MediaTimeSource::MediaTimeSource() {
  for (std::atomic<int64>& shift : fShift) shift.store(0, std::memory_order_relaxed);
}

MediaTimeSource* MediaTimeSource::Current() { return &sProcessSource; }

// Doubling both sides lets the added half stay an integer. At 48000, moment 21 gives (2'016'000 +
// 1'000'000) / 2'000'000 = 1, the frame whose MomentOf is 21. The product is formed in 128 bits
// because it can outgrow 64.
int64 MediaTimeSource::FrameAt(bigtime_t when, int32 rate) {
  // The nearest frame of when × rate / 10⁶, halves rounded up.
  return int64(FloorDiv(__int128(when) * rate * 2 + 1'000'000, 2'000'000));
}

// The inverse of FrameAt, rounded the same way: frame 1 at 48000 lies at 20.83 µs and becomes
// 2'048'000 / 96'000 = 21.
bigtime_t MediaTimeSource::MomentOf(int64 frame, int32 rate) {
  if (rate <= 0) return 0;
  return bigtime_t(FloorDiv(__int128(frame) * 2'000'000 + rate, __int128(2) * rate));
}

// The writer's flag serialises the stream's periods with an ending reported from another
// thread; both hold it for a few stores only.
void MediaTimeSource::LockWriter() {
  while (fWriting.test_and_set(std::memory_order_acquire)) {
  }
}

bool MediaTimeSource::TryLockWriter() { return !fWriting.test_and_set(std::memory_order_acquire); }

void MediaTimeSource::UnlockWriter() { fWriting.clear(std::memory_order_release); }

// An odd sequence means a write is under way, and a changed one means the fields may be mixed;
// both retry. The acquire fence keeps the field loads ahead of the second look at the sequence.
MediaTimeSource::State MediaTimeSource::Read() const {
  State state;
  for (;;) {
    const uint32 before = fSequence.load(std::memory_order_acquire);
    if (before & 1) continue;
    state.frame = fFrame.load(std::memory_order_relaxed);
    state.frameTime = fFrameTime.load(std::memory_order_relaxed);
    state.offset = fOffset.load(std::memory_order_relaxed);
    state.rate = fRate.load(std::memory_order_relaxed);
    state.base = fBase.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (fSequence.load(std::memory_order_relaxed) == before) return state;
  }
}

// The caller must hold the writer's flag: the sequence is raised by a plain load and store, which
// two writers at once would corrupt. The release fence lets no reader see a new field without also
// being able to see the odd number.
void MediaTimeSource::Write(const State& state) {
  const uint32 sequence = fSequence.load(std::memory_order_relaxed);
  fSequence.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  fFrame.store(state.frame, std::memory_order_relaxed);
  fFrameTime.store(state.frameTime, std::memory_order_relaxed);
  fOffset.store(state.offset, std::memory_order_relaxed);
  fRate.store(state.rate, std::memory_order_relaxed);
  fBase.store(state.base, std::memory_order_relaxed);
  fSequence.store(sequence + 2, std::memory_order_release);
}

// With frame 48000 at rate 48000 stamped 5'000'000, a system time of 5'002'500 gives 1'000'000 +
// 2'500 = 1'002'500.
bigtime_t MediaTimeSource::NowOf(const State& state, double systemNow) {
  if (state.rate > 0)
    return MomentOf(state.frame, state.rate) + bigtime_t(std::llround(systemNow - state.frameTime));
  return bigtime_t(std::llround(systemNow + state.offset));
}

bool MediaTimeSource::PeriodStarts(const void* owner, int64 frame, double systemTime, int32 rate) {
  if (owner == nullptr || rate <= 0) return false;
  const void* current = fOwner.load(std::memory_order_acquire);
  if (current != owner && current != nullptr) return false;
  // The flag is busy, so this pair is dropped. The owner still hears true because it keeps the
  // source; a newcomer hears false and can claim it at a later period.
  if (!TryLockWriter()) return current == owner;
  // Ownership may have changed between the first look and taking the flag, so it is checked again.
  current = fOwner.load(std::memory_order_relaxed);
  if (current != owner && current != nullptr) {
    UnlockWriter();
    return false;
  }
  State state = Read();
  if (current == nullptr) {
    // A stream begins: media time moves onto its frames. Where it lands within a tick of
    // where media time had gone on, the base stays (the same frame counter, back again);
    // otherwise moments of the old base are shifted into the new one.
    const bigtime_t before = NowOf(state, systemTime);
    const bigtime_t after = MomentOf(frame, rate);
    const bigtime_t shift = after - before;
    if (shift > kSameBase || shift < -kSameBase) {
      // Shifts add up from base 0, so the difference of two slots converts between their bases.
      // Going from 7'000'000 to 1'000'000 adds -6'000'000. The slot is filled before Write
      // publishes the new base number, so a reader that sees the number finds its shift.
      const int64 total = fShift[state.base % kShifts].load(std::memory_order_relaxed) + shift;
      state.base++;
      fShift[state.base % kShifts].store(total, std::memory_order_relaxed);
    }
    fOwner.store(owner, std::memory_order_release);
  }
  state.frame = frame;
  state.frameTime = systemTime;
  state.rate = rate;
  state.offset = 0;
  Write(state);
  UnlockWriter();
  return true;
}

void MediaTimeSource::StreamEnded(const void* owner) {
  if (owner == nullptr || fOwner.load(std::memory_order_acquire) != owner) return;
  LockWriter();
  if (fOwner.load(std::memory_order_relaxed) == owner) {
    State state = Read();
    if (state.rate > 0) {
      // From here media time runs on the system clock, from where the frames left it.
      state.offset = double(MomentOf(state.frame, state.rate)) - state.frameTime;
      state.rate = 0;
      Write(state);
    }
    fOwner.store(nullptr, std::memory_order_release);
  }
  UnlockWriter();
}

bigtime_t MediaTimeSource::Now(int32* base) const {
  const double now = double(system_time());
  State state = Read();
  if (base != nullptr) *base = state.base;
  return NowOf(state, now);
}

int32 MediaTimeSource::Base() const { return fBase.load(std::memory_order_acquire); }

int32 MediaTimeSource::Rate() const { return fRate.load(std::memory_order_acquire); }

bigtime_t MediaTimeSource::FollowInto(const State& state, bigtime_t when, int32* base) const {
  const int32 from = *base;
  *base = state.base;
  if (from == state.base) return when;
  // Only 16 slots exist: at base 20, the slot of base 4 has been reused by base 20 itself, so such
  // a moment can't be converted.
  if (from > state.base || state.base - from >= kShifts) return NowOf(state, double(system_time()));
  return when + fShift[state.base % kShifts].load(std::memory_order_relaxed) -
         fShift[from % kShifts].load(std::memory_order_relaxed);
}

bigtime_t MediaTimeSource::Follow(bigtime_t when, int32* base) const {
  return FollowInto(Read(), when, base);
}

// The inverse of NowOf. One Read serves both the base change and the conversion, so the two can't
// come from different states.
bigtime_t MediaTimeSource::SystemTimeOf(bigtime_t when, int32 base) const {
  State state = Read();
  when = FollowInto(state, when, &base);
  if (state.rate > 0)
    return bigtime_t(std::llround(state.frameTime)) + (when - MomentOf(state.frame, state.rate));
  return when - bigtime_t(std::llround(state.offset));
}

bigtime_t MediaTimeSource::MediaTimeOf(bigtime_t systemTime) const {
  return NowOf(Read(), double(systemTime));
}

// Takes `when` as a moment of the current base, since no base is followed here; on false `*frame`
// is left as it was.
bool MediaTimeSource::FrameOf(bigtime_t when, int64* frame) const {
  const int32 rate = fRate.load(std::memory_order_acquire);
  if (rate <= 0) return false;
  *frame = FrameAt(when, rate);
  return true;
}
