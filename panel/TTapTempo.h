#pragma once
#include "platform/kernel/OS.h"

// Tap tempo: the beats per minute of a musician's taps, one a beat. The taps since the last
// pause of more than kPause count; the tempo is the mean of their last kIntervals gaps,
// rounded to a tenth of a beat per minute and held to the exact tempos' range. A plain
// class the panel owns; it is told the moment of each tap.
class TTapTempo {
public:
  static constexpr bigtime_t kPause = 2'000'000;  // µs: a longer gap begins afresh
  static constexpr int kIntervals = 4;

  // A tap at `when` (µs). The tempo in micro-BPM, or 0 while there is no gap yet.
  int64 Tap(bigtime_t when);

private:
  bigtime_t fTaps[kIntervals + 1] = {};
  int fCount = 0;
};
