/*
 * Decides whether a number can serve as tempo and limits it.
 */
#include "platform/link/LinkTempo.h"

#include <cmath>

bool LinkTempo::Accept(double bpm, double* result) {
  if (!std::isfinite(bpm) || bpm <= 0) return false;
  *result = bpm < kMin ? kMin : bpm > kMax ? kMax : bpm;
  return true;
}
