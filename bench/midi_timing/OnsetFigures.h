#pragma once
#include <cstddef>
#include <vector>

#include "bench/support/Percentiles.h"
#include "platform/kernel/OS.h"

// The timing figures of one path's onsets in a take, in frames, against that path's own
// step of `stepFrames` frames:
//   gap error   |spacing of consecutive onsets - the step|
//   fit error   |residual of a least-squares line of onset frame against step index|: the
//               error against the path's own grid, whatever its phase
//   drift       how far that line's slope is from the step, in parts per million
// The first onset is left out (the first sound of a take is its warm-up).
class OnsetFigures {
public:
  OnsetFigures() = default;
  // `frames`: the onsets' absolute frames, in order.
  OnsetFigures(const std::vector<uint32>& frames, double stepFrames);

  // Enough onsets for figures (four or more).
  bool Valid() const { return fValid; }
  size_t Onsets() const { return fOnsets; }
  const Percentiles& Gap() const { return fGap; }
  const Percentiles& Fit() const { return fFit; }
  double DriftPpm() const { return fDriftPpm; }

private:
  bool fValid = false;
  size_t fOnsets = 0;
  Percentiles fGap{{}};
  Percentiles fFit{{}};
  double fDriftPpm = 0;
};
