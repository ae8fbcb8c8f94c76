#pragma once
#include <atomic>
#include <memory>

#include "platform/kernel/OS.h"

// The built-in synthesizer's sound on its way from its renderer to the audio callback, and
// the callback's record of the period it plays.
//
// Frames are kept by their absolute frame number modulo the ring's size (a multiple of the
// renderer's block size, so a block never wraps). Frames [valid from, written) hold sound;
// any other frame plays as silence. The callback publishes each period it plays (its first
// frame, its start in media time, the media time base that time counts in, the same start
// on CLOCK_MONOTONIC, its length) under a sequence count, odd while written, which the
// renderer reads without waiting.
//
// One audio callback and one renderer: no locks, no allocation after construction.
class SynthFrameRing {
public:
  static constexpr int64 kFrames = 32768;  // periods up to 8192 frames

  // The latest period the callback played.
  struct Period {
    int64 frame = 0;  // its first frame
    int64 when = 0;   // its start in media time
    int32 frames = 0;
    int32 base = 0;   // the media time base `when` counts in
    int64 wall = 0;   // its start on CLOCK_MONOTONIC, for waking
  };

  SynthFrameRing();

  // The audio callback: publishes the period and copies what the renderer has ready.
  // Frames missing count as underruns, unless the renderer `resting` left them silent.
  void Play(float* left, float* right, int32 frames, bool resting);
  // Frames the callback found missing while the renderer was meant to be ahead.
  uint64 Underruns() const { return fUnderruns.load(std::memory_order_relaxed); }

  // The renderer: the period last played; false before the first.
  bool ReadPeriod(Period* period) const;
  // Where the frames of the block starting at `frame` go.
  float* Left(int64 frame) { return &fLeft[size_t(frame % kFrames)]; }
  float* Right(int64 frame) { return &fRight[size_t(frame % kFrames)]; }
  // Sound starts again at `frame`: what lies before it plays as silence.
  void StartAt(int64 frame);
  // The frames before `frame` are ready.
  void WrittenUpTo(int64 frame) { fWritten.store(frame, std::memory_order_release); }

private:
  std::unique_ptr<float[]> fLeft, fRight;
  std::atomic<int64> fWritten{0};
  std::atomic<int64> fValidFrom{INT64_MAX};  // no frame holds sound before the renderer starts

  std::atomic<uint64> fPeriodSeq{0};
  std::atomic<int64> fPeriodFrame{0};
  std::atomic<int64> fPeriodTime{0};
  std::atomic<int32> fPeriodBase{0};
  std::atomic<int64> fPeriodWall{0};
  std::atomic<int32> fPeriodFrames{0};

  std::atomic<uint64> fUnderruns{0};
  int64 fPlayed = 0;  // the callback's own: the first frame of its next period
};
