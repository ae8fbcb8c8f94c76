#pragma once

// The tempi a Link session may carry. Link clamps what peers announce to 20..999 BPM
// (a period of 0 µs per beat arrives as 999), but a local request of NaN passes its clamp
// and would become the session's tempo: every tempo this side sets or takes goes through
// Accept first.
class LinkTempo {
public:
  static constexpr double kMin = 20.0;
  static constexpr double kMax = 999.0;
  // Whether `bpm` is a tempo at all (finite and above zero); *result is then `bpm` clamped
  // to kMin..kMax, and is left alone when not.
  static bool Accept(double bpm, double* result);
};
