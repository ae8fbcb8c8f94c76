#pragma once
#include <cstdint>

// How the step clock turns tempo and duty into whole 10 ms ticks. A step is a sixteenth
// note at 2t + 4 beats per minute, cut down to whole ticks: its last tick is
// 15 000 000 / ((2t + 4) x 10 000), and since the tick counter runs from 0 through that
// last tick, a step lasts one tick more. The note of a step sounds from tick 0 until the
// gate tick. The clock and the panel's readouts both reckon with these functions, so what
// the panel shows is what the clock plays.
class StepLength {
public:
  static constexpr int64_t kTickMicroseconds = 10'000;
  static constexpr int32_t kTickMilliseconds = 10;
  // Tempos outside this range have no step length (2t + 4 reaches 0 at -2); they are held
  // at the nearest end.
  static constexpr int32_t kLowestTempo = -1;
  static constexpr int32_t kHighestTempo = 254;

  static constexpr int32_t HeldTempo(int32_t tempo) {
    return tempo < kLowestTempo ? kLowestTempo : tempo > kHighestTempo ? kHighestTempo : tempo;
  }

  // The number of a step's last tick, for a tempo in kLowestTempo..kHighestTempo.
  static constexpr int32_t LastTick(int32_t tempo) {
    const int32_t beats = 2 * tempo + 4;
    return int32_t(int64_t(15'000'000) / (int64_t(beats) * 10'000));
  }

  // How many ticks, and milliseconds, a step lasts at a tempo (held to the range).
  static constexpr int32_t StepTicks(int32_t tempo) { return LastTick(HeldTempo(tempo)) + 1; }
  static constexpr int32_t StepMilliseconds(int32_t tempo) {
    return StepTicks(tempo) * kTickMilliseconds;
  }

  // The tick from which a step's note-off is due: (duty + 2) x lasttick / 128, truncated
  // toward zero, and never below 1. Formed in 64 bits so that no duty value overflows;
  // for every knob value the result is the 32-bit one.
  static constexpr int32_t Gate(int32_t duty, int32_t lasttick) {
    const int64_t gate = (int64_t(duty) + 2) * lasttick / 128;
    const int32_t held = gate > INT32_MAX ? INT32_MAX : gate < INT32_MIN ? INT32_MIN : int32_t(gate);
    return held == 0 ? 1 : held;
  }

  // How long a step's note sounds, in milliseconds: until its gate tick, or the whole step
  // when the gate lies beyond the step's last tick (no note-off falls within the step).
  static constexpr int32_t GateMilliseconds(int32_t duty, int32_t tempo) {
    const int32_t lasttick = LastTick(HeldTempo(tempo));
    const int32_t gate = Gate(duty, lasttick);
    const int32_t ticks = gate > lasttick ? lasttick + 1 : gate < 0 ? 0 : gate;
    return ticks * kTickMilliseconds;
  }
};
