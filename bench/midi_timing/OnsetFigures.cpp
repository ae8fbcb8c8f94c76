/*
 * Reduces onset frames to two percentile sets and a drift; with fewer than four onsets only the
 * count is set and the figures keep their defaults.
 */
#include "bench/midi_timing/OnsetFigures.h"

#include <cmath>

OnsetFigures::OnsetFigures(const std::vector<uint32>& frames, double stepFrames)
    : fOnsets(frames.size()) {
  if (frames.size() < 4) return;
  std::vector<double> gaps, byFrame;
  // Subtracting as unsigned before widening keeps the spacing right when the 32-bit frame counter
  // wraps.
  for (size_t i = 2; i < frames.size(); i++)
    gaps.push_back(std::fabs(double(int64(frames[i] - frames[i - 1])) - stepFrames));
  for (size_t i = 1; i < frames.size(); i++) byFrame.push_back(double(int64(frames[i] - frames[1])));
  fGap = Percentiles(gaps);
  fFit = Percentiles(Percentiles::LineFitResiduals(byFrame));
  fDriftPpm = (Percentiles::LineFitSlope(byFrame) / stepFrames - 1) * 1e6;
  fValid = true;
}
