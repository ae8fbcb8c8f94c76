#pragma once
#include "platform/kernel/OS.h"

// Maps system time (CLOCK_MONOTONIC microseconds) onto an audio stream's frames, from the
// moments its periods start. A period's callback is only ever late, never early, so the
// system time that frame 0 stands for is taken as the earliest any period has shown; it
// then creeps slowly towards later values (over a few seconds, whatever the period),
// so that a sound card running slower than the system clock is followed. Only a stream
// that stays far behind for a while (a restart, a stall that lost frames) moves the
// estimate at once; a single late period never does.
//
// Used on one real-time thread only: no locks, no allocation.
class SampleClock {
public:
  explicit SampleClock(double sampleRate = 48000.0) : fRate(sampleRate) {}

  void SetSampleRate(double sampleRate) { fRate = sampleRate; }
  // Whether the estimate creeps after a stream that runs later (the default). A stream
  // mapped against a time that counts the same frames has no rate to follow: only the
  // earliest periods count, and only a jump moves the estimate later.
  void SetFollowsLaterStream(bool follows) { fFollows = follows; }
  double SampleRate() const { return fRate; }

  // At the start of a period whose first frame is `frame`, at system time `now`.
  void PeriodStarts(int64 frame, double now);
  bool Started() const { return fStarted; }

  // The frame that system time `when` falls on (rounded to the nearest frame).
  int64 FrameOf(double when) const;
  // The system time frame 0 stands for: the moment of frame f is this + f / rate.
  double FrameZeroTime() const { return fFrameZeroTime; }
  // The system time that `frame` stands for.
  double TimeOf(int64 frame) const { return fFrameZeroTime + double(frame) * 1e6 / fRate; }

  // Time over which the estimate follows a later-running stream.
  static constexpr double kFollowSeconds = 5.0;
  // A stream this far behind the estimate (µs) for this long (s) has jumped.
  static constexpr double kJump = 20'000;
  static constexpr double kJumpSeconds = 0.5;

private:
  double fRate;
  double fFrameZeroTime = 0;  // the system time that frame 0 stands for
  int64 fLastFrame = 0;
  double fBehindSince = -1;   // when a run of periods far behind began, or -1
  bool fStarted = false;
  bool fFollows = true;
};
