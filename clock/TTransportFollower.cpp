/*
 * Turns snapshots of a transport into the step clock's next wake. Grid converts a snapshot to a
 * position in sixteenths, and Next extrapolates that to the present and plans a step once its
 * sixteenth lies within one tick period. Index, moment and step length of the latest planned step
 * persist between calls, so StoppedBefore can recheck it and Next can end it after a stop.
 */
#include "clock/TTransportFollower.h"

#include <cmath>

namespace {

// Tempi outside this range are taken for a fault of the master and not followed.
constexpr double kLowestBpm = 1;
constexpr double kHighestBpm = 1000;

}  // namespace

void TTransportFollower::Reset() { *this = TTransportFollower(); }

bool TTransportFollower::Grid(const TransportState& state, bigtime_t ownStep,
                              double* framesPerSixteenth, double* position) {
  // On false the two outputs stay unset, so callers must not read them.
  if (!state.valid || state.sampleRate <= 0) return false;
  if (state.bbtValid) {
    if (state.beatsPerMinute < kLowestBpm || state.beatsPerMinute > kHighestBpm ||
        state.beatType <= 0 || state.ticksPerBeat <= 0)
      return false;
    // At 120 BPM, beat type 4 and 48000 Hz, a beat holds 4 sixteenths of 6000 frames each.
    const double sixteenthsPerBeat = 16.0 / state.beatType;
    const double beats = double(state.bar - 1) * state.beatsPerBar + double(state.beat - 1) +
                         state.tick / state.ticksPerBeat;
    *position = beats * sixteenthsPerBeat;
    *framesPerSixteenth = state.sampleRate * 60.0 / state.beatsPerMinute / sixteenthsPerBeat;
    return true;
  }
  if (ownStep <= 0) return false;
  *framesPerSixteenth = double(ownStep) * state.sampleRate / 1e6;
  *position = double(state.frame) / *framesPerSixteenth;
  return true;
}

bool TTransportFollower::StoppedBefore(const TransportState& state, bigtime_t ownStep) const {
  // Ask before Next sees the stopped state, because Next clears fRolling.
  if (!fRolling || !fHaveIndex || state.rolling || state.starting) return false;
  double framesPerSixteenth, position;
  if (!Grid(state, ownStep, &framesPerSixteenth, &position)) return false;
  // Half a frame of slack absorbs rounding in the recomputed position.
  return (double(fIndex) - position) * framesPerSixteenth > 0.5;
}

TTransportFollower::Plan TTransportFollower::Next(const TransportState& state, bigtime_t now,
                                                  bigtime_t tickPeriod, bool running,
                                                  bigtime_t ownStep, int32 runLength) {
  Plan plan;
  plan.wake = now + tickPeriod;

  double framesPerSixteenth, position;
  if (!Grid(state, ownStep, &framesPerSixteenth, &position)) return plan;
  if (state.bbtValid) plan.beatsPerMinute = state.beatsPerMinute;
  plan.stepLength = bigtime_t(std::llround(framesPerSixteenth * 1e6 / state.sampleRate));

  // The first snapshot has no earlier count to compare with, so it is no jump.
  const bool relocated = fSeen && state.relocations != fRelocations;
  fRelocations = state.relocations;
  fSeen = true;
  if (relocated) {
    // Forgetting the index lets a jump backwards plan a lower sixteenth.
    fHaveIndex = false;
    fRelocate = running;
  }

  if (state.rolling) {
    plan.ownTicks = false;
    if (!fRolling) {
      fArmed = true;
      fHaveIndex = false;
    }
    fRolling = true;
    // The first sixteenth after the one an event stamped now would sound on.
    const double now16 = position + (state.FrameAtMoment(double(now)) - double(state.frame)) /
                                        framesPerSixteenth;
    int64 index = int64(std::floor(now16)) + 1;
    // Rounding or clock drift could yield the same sixteenth again; it must not begin two steps.
    if (fHaveIndex && index <= fIndex) index = fIndex + 1;
    const double frame = double(state.frame) + (double(index) - position) * framesPerSixteenth;
    // Rounded up, so that the moment lands on the sixteenth's frame, not the one before.
    bigtime_t moment = bigtime_t(std::ceil(state.MomentOfFrame(frame)));
    if (moment <= now) moment = now + 1;
    // A sixteenth further off is not recorded; the next wake computes it afresh from a newer
    // snapshot.
    if (moment <= now + tickPeriod) {
      plan.wake = moment;
      plan.stepStarts = true;
      fIndex = index;
      fHaveIndex = true;
      fLastStart = moment;
      fStepLength = plan.stepLength;
      if (fArmed && !running) {
        plan.startRun = true;
        fArmed = false;
        fRelocate = false;
      } else if (fRelocate && running) {
        plan.relocated = true;
        const int32 length = runLength > 0 ? runLength : 1;
        // The second modulo keeps negative positions in range: index -1 with 16 steps gives step
        // 15.
        plan.step = int32(((index % length) + length) % length);
        fRelocate = false;
      }
      if (running) fArmed = false;
    }
    return plan;
  }

  // A jump while rolling passes through starting: the step sounding waits for the roll.
  if (state.starting && fRolling) {
    plan.ownTicks = false;
    return plan;
  }
  // Stopped.
  if (fRolling && running) plan.endRun = true;
  // Clearing this makes endRun appear in one plan per stop.
  fRolling = false;
  if (!running || !fHaveIndex) return plan;
  // The sounding step ends where the transport's next sixteenth would have been.
  plan.ownTicks = false;
  bigtime_t end = fLastStart + fStepLength;
  if (end <= now) end = now + 1;
  if (end <= now + tickPeriod) {
    plan.wake = end;
    plan.stepStarts = true;
    // The final step is now bounded, so later calls while stopped return the clock to its own
    // ticks.
    fHaveIndex = false;
  }
  return plan;
}
