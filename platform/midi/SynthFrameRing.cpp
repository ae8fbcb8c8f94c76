/*
 * Passes rendered sound to the audio callback and tells the renderer which period is playing. Play
 * publishes its period before copying, so ReadPeriod can see it while the copy still runs. Frames
 * come back through the ring, bounded by fValidFrom and fWritten.
 */
#include "platform/midi/SynthFrameRing.h"

#include "platform/kernel/MediaTimeSource.h"
#include "platform/kernel/MonotonicClock.h"

SynthFrameRing::SynthFrameRing()
    : fLeft(new float[size_t(kFrames)]()), fRight(new float[size_t(kFrames)]()) {}

// Touches nothing but atomics and the ring: no lock, no allocation, no system call.
void SynthFrameRing::Play(float* left, float* right, int32 frames, bool resting) {
  const uint64 seq = fPeriodSeq.load(std::memory_order_relaxed);
  fPeriodSeq.store(seq + 1, std::memory_order_relaxed);
  // Without this fence a reader could take new fields while still seeing the old even count, and
  // accept a torn period.
  std::atomic_thread_fence(std::memory_order_release);
  int32 base;
  const bigtime_t now = media_time(&base);
  fPeriodFrame.store(fPlayed, std::memory_order_relaxed);
  fPeriodTime.store(now, std::memory_order_relaxed);
  fPeriodBase.store(base, std::memory_order_relaxed);
  fPeriodWall.store(MonotonicClock::Now(), std::memory_order_relaxed);
  fPeriodFrames.store(frames, std::memory_order_relaxed);
  fPeriodSeq.store(seq + 2, std::memory_order_release);

  // Loaded before fValidFrom, the reverse of StartAt's stores, so a new end is never paired with
  // an old start, which would play stale slots.
  const int64 written = fWritten.load(std::memory_order_acquire);
  const int64 from = fValidFrom.load(std::memory_order_acquire);
  uint64 missing = 0;
  for (int32 i = 0; i < frames; i++) {
    const int64 frame = fPlayed + i;
    if (frame >= from && frame < written) {
      const size_t slot = size_t(frame % kFrames);
      left[i] = fLeft[slot];
      right[i] = fRight[slot];
    } else {
      left[i] = 0;
      right[i] = 0;
      // With frames 640 to 703 valid, a 128-frame period from 600 counts 24 missing; the 40 before
      // 640 do not count.
      if (frame >= from && !resting) missing++;
    }
  }
  if (missing > 0) fUnderruns.fetch_add(missing, std::memory_order_relaxed);
  fPlayed += frames;
}

bool SynthFrameRing::ReadPeriod(Period* period) const {
  for (int tries = 0; tries < 100; tries++) {
    const uint64 before = fPeriodSeq.load(std::memory_order_acquire);
    if (before == 0) return false;
    if (before & 1) continue;
    period->frame = fPeriodFrame.load(std::memory_order_relaxed);
    period->when = fPeriodTime.load(std::memory_order_relaxed);
    period->frames = fPeriodFrames.load(std::memory_order_relaxed);
    period->base = fPeriodBase.load(std::memory_order_relaxed);
    period->wall = fPeriodWall.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (fPeriodSeq.load(std::memory_order_relaxed) == before) return true;
  }
  // After 100 tries that each met a write, `period` may hold mixed values.
  return false;
}

void SynthFrameRing::StartAt(int64 frame) {
  fValidFrom.store(frame, std::memory_order_release);
  fWritten.store(frame, std::memory_order_release);
}
