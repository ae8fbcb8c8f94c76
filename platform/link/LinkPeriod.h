#pragma once
#include "platform/kernel/OS.h"

// What a JACK period looks like on the Link session's timeline, filled by
// LinkSession::CapturePeriod on the audio thread: plain numbers, no allocation.
struct LinkPeriod {
  // At most this many sixteenth boundaries are listed per period (a 8192-frame period at
  // 44.1 kHz and 999 BPM holds 12); `truncated` tells when more fell inside.
  static constexpr int kMaxSixteenths = 32;

  double tempo = 120;       // BPM
  double beat = 0;          // the beat at the period's first frame
  double phase = 0;         // that beat's phase in the quantum, 0 <= phase < quantum
  double quantum = 4;
  bool playing = false;     // the session's start/stop state (when start/stop sync is on)
  int peers = 0;
  // Sixteenth boundaries inside the period: the frame (0 = the period's first) on or after
  // which each falls, and its number since the timeline's beat 0 (sixteenth n is beat n / 4).
  int count = 0;
  bool truncated = false;
  int32 frame[kMaxSixteenths] = {};
  int64 sixteenth[kMaxSixteenths] = {};

  // Lists the sixteenth boundaries of a period of `frames` at `rate` from `beat` and
  // `tempo` (constant within one period). A boundary between two frames falls on the later.
  void PlaceSixteenths(int32 frames, double rate);
};
