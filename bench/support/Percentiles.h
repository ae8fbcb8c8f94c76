#pragma once
#include <cstddef>
#include <vector>

// The figures every benchmark prints from a set of samples. A percentile is the
// nearest-rank value: the smallest sample that at least p % of the samples do not exceed.
class Percentiles {
public:
  explicit Percentiles(std::vector<double> samples);

  // p in 0..100; 0 for no samples.
  double At(double p) const;
  double Min() const { return fSorted.empty() ? 0 : fSorted.front(); }
  double Max() const { return fSorted.empty() ? 0 : fSorted.back(); }
  size_t Count() const { return fSorted.size(); }

  // The absolute residuals of a least-squares line through (i, y[i]).
  static std::vector<double> LineFitResiduals(const std::vector<double>& y);
  // That line's slope (0 for fewer than two points).
  static double LineFitSlope(const std::vector<double>& y);

private:
  std::vector<double> fSorted;
};
