#include "bench/support/Percentiles.h"

#include <algorithm>
#include <cmath>

Percentiles::Percentiles(std::vector<double> samples) : fSorted(std::move(samples)) {
  std::sort(fSorted.begin(), fSorted.end());
}

double Percentiles::At(double p) const {
  if (fSorted.empty()) return 0;
  const double n = double(fSorted.size());
  size_t rank = size_t(std::ceil(p / 100.0 * n));
  if (rank < 1) rank = 1;
  if (rank > fSorted.size()) rank = fSorted.size();
  return fSorted[rank - 1];
}

std::vector<double> Percentiles::LineFitResiduals(const std::vector<double>& y) {
  const size_t n = y.size();
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < n; i++) {
    sx += double(i);
    sy += y[i];
    sxx += double(i) * double(i);
    sxy += double(i) * y[i];
  }
  const double d = double(n) * sxx - sx * sx;
  const double slope = n > 1 && d != 0 ? (double(n) * sxy - sx * sy) / d : 0;
  const double intercept = n > 0 ? (sy - slope * sx) / double(n) : 0;
  std::vector<double> residuals;
  residuals.reserve(n);
  for (size_t i = 0; i < n; i++)
    residuals.push_back(std::fabs(y[i] - (intercept + slope * double(i))));
  return residuals;
}
