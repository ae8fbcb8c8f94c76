#pragma once
#include <atomic>

#include "platform/kernel/OS.h"

// A time base that counts an audio stream's frames.
//
// While a stream feeds it, media time is the stream's frame counter in microseconds,
// frame × 10⁶ / rate: a moment names one frame exactly (the nearest), and moments 10 ms
// apart lie exactly 480 frames apart at 48 kHz (441 at 44.1 kHz), however the system clock
// and the audio clock disagree. Processes whose streams count one server's frames share
// one media time. Without a stream, media time is the system time (plus the offset the
// last stream left, so that it goes on without a jump when a stream ends).
//
// The stream's real-time callback reports the start of every period: its first frame
// (counted without wrapping) and the system time that frame stands for. Readers on any
// thread take the latest of these pairs lock-free, under a sequence counter, to tell the
// time between periods and to turn a media deadline into a system time to sleep to.
//
// When media time moves to another frame counter (the first stream, or a server that
// replaced the one counted), its base changes: Base() counts the changes, and Follow()
// moves a moment of an older base into the current one, so that a clock's deadlines go on
// without a gap or a jump. A stream that comes back on the frame counter it left keeps
// the base.
//
// One stream feeds the source at a time: the first whose period reaches it, until it
// ends. Its callback never waits: should an ending (on another thread) hold the writer's
// flag, that period's pair is skipped.
class MediaTimeSource {
public:
  MediaTimeSource();

  // The process's media time, read by media_time() and snooze_until_media().
  static MediaTimeSource* Current();

  // --- The stream's side.
  // At the start of a period of stream `owner`: its first frame, the system time (µs) that
  // frame stands for, and the stream's rate. False when another stream feeds the source.
  bool PeriodStarts(const void* owner, int64 frame, double systemTime, int32 rate);
  // Stream `owner` has ended (or its server has gone); media time goes on as system time.
  void StreamEnded(const void* owner);
  bool Counts(const void* owner) const { return fOwner.load(std::memory_order_acquire) == owner; }

  // --- Readers, any thread, lock-free.
  // Media time now, and the base it belongs to.
  bigtime_t Now(int32* base = nullptr) const;
  int32 Base() const;
  // `when`, a moment of base `*base`, as a moment of the current base; updates `*base`.
  // A moment of a base too old to trace becomes the current time.
  bigtime_t Follow(bigtime_t when, int32* base) const;
  // The system time at which media time reaches `when`, a moment of base `base`.
  bigtime_t SystemTimeOf(bigtime_t when, int32 base) const;
  // The media time at system time `systemTime`.
  bigtime_t MediaTimeOf(bigtime_t systemTime) const;
  // The frame that moment `when` falls on, when a stream is counted: the nearest frame of
  // when × rate / 10⁶, in exact integer arithmetic. False without a stream.
  bool FrameOf(bigtime_t when, int64* frame) const;
  // The frames per second of the stream counted, 0 without one.
  int32 Rate() const;

  // The nearest frame to `when` at `rate`, and the moment (µs, rounded) of `frame`.
  static int64 FrameAt(bigtime_t when, int32 rate);
  static bigtime_t MomentOf(int64 frame, int32 rate);

  // A stream that comes back within this of where media time has gone on keeps the base.
  static constexpr bigtime_t kSameBase = 10'000;

private:
  struct State {
    int64 frame;        // counting: the latest period's first frame
    double frameTime;   // counting: the system time of that frame
    double offset;      // not counting: media time minus system time
    int32 rate;         // counting: frames per second, else 0
    int32 base;
  };
  static constexpr int kShifts = 16;

  State Read() const;
  // `when` of base `*base` in the terms of `state`'s base; updates `*base`.
  bigtime_t FollowInto(const State& state, bigtime_t when, int32* base) const;
  void Write(const State& state);
  static bigtime_t NowOf(const State& state, double systemNow);
  void LockWriter();
  bool TryLockWriter();
  void UnlockWriter();

  std::atomic<uint32> fSequence{0};
  std::atomic<int64> fFrame{0};
  std::atomic<double> fFrameTime{0};
  std::atomic<double> fOffset{0};
  std::atomic<int32> fRate{0};
  std::atomic<int32> fBase{0};
  // For each of the latest bases: how far its moments lie from those of base 0.
  std::atomic<int64> fShift[kShifts];

  std::atomic<const void*> fOwner{nullptr};
  std::atomic_flag fWriting = ATOMIC_FLAG_INIT;
};
