/*
 * Sorts the samples once so that a percentile is an index lookup, and fits lines from running sums
 * with the array index as x.
 */
#include "bench/support/Percentiles.h"

#include <algorithm>
#include <cmath>

Percentiles::Percentiles(std::vector<double> samples) : fSorted(std::move(samples)) {
  std::sort(fSorted.begin(), fSorted.end());
}

double Percentiles::At(double p) const {
  if (fSorted.empty()) return 0;
  const double n = double(fSorted.size());
  // Ten samples at p = 99 give ceil(9.9) = 10, the largest; p = 0 gives rank 0, raised to 1.
  size_t rank = size_t(std::ceil(p / 100.0 * n));
  if (rank < 1) rank = 1;
  if (rank > fSorted.size()) rank = fSorted.size();
  return fSorted[rank - 1];
}

namespace {

struct Line {
  double slope = 0, intercept = 0;
};

Line FitLine(const std::vector<double>& y) {
  const size_t n = y.size();
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < n; i++) {
    sx += double(i);
    sy += y[i];
    sxx += double(i) * double(i);
    sxy += double(i) * y[i];
  }
  Line line;
  // Zero for a single point, which then gets slope 0. For y = 0, 2, 4 it is 3 * 5 - 3 * 3 = 6, and
  // the slope is 12 / 6 = 2.
  const double d = double(n) * sxx - sx * sx;
  line.slope = n > 1 && d != 0 ? (double(n) * sxy - sx * sy) / d : 0;
  line.intercept = n > 0 ? (sy - line.slope * sx) / double(n) : 0;
  return line;
}

}  // namespace

std::vector<double> Percentiles::LineFitResiduals(const std::vector<double>& y) {
  const Line line = FitLine(y);
  std::vector<double> residuals;
  residuals.reserve(y.size());
  for (size_t i = 0; i < y.size(); i++)
    residuals.push_back(std::fabs(y[i] - (line.intercept + line.slope * double(i))));
  return residuals;
}

double Percentiles::LineFitSlope(const std::vector<double>& y) { return FitLine(y).slope; }
