#include "clock/TTransportFollower.h"

#include <cmath>

void TTransportFollower::Reset() { *this = TTransportFollower(); }

bool TTransportFollower::Grid(const TransportState& state, double ownStep,
                              double* framesPerSixteenth, double* position) {
  if (!state.valid || state.sampleRate <= 0) return false;
  if (state.beatsKnown && state.beatsPerMinute > 0 && state.beatType > 0) {
    const double sixteenthsPerBeat = 16.0 / state.beatType;
    *position = state.beats * sixteenthsPerBeat;
    *framesPerSixteenth = state.sampleRate * 60.0 / state.beatsPerMinute / sixteenthsPerBeat;
    return true;
  }
  if (!(ownStep > 0)) return false;
  *framesPerSixteenth = ownStep * state.sampleRate / 1e6;
  *position = double(state.frame) / *framesPerSixteenth;
  return true;
}

bool TTransportFollower::StoppedBefore(const TransportState& state, double ownStep) const {
  if (!fRolling || !fHaveIndex || state.rolling || state.starting) return false;
  double framesPerSixteenth, position;
  if (!Grid(state, ownStep, &framesPerSixteenth, &position)) return false;
  return (double(fIndex) - position) * framesPerSixteenth > 0.5;
}

TTransportFollower::Plan TTransportFollower::Next(const TransportState& read, bigtime_t now,
                                                  bigtime_t tickPeriod, bool running,
                                                  double ownStep, int32 runLength) {
  Plan plan;
  plan.wake = now + tickPeriod;

  // A start the transport is held for is planned as the roll it will be, from its second
  // held period on (the first may still show the position before a jump).
  if (read.starting && read.rollStreamFrame >= 0 && read.heldPeriod == 0) {
    plan.ownTicks = !fRolling && !running;
    return plan;
  }
  const bool held = read.starting && read.rollStreamFrame >= 0;
  const TransportState state = held ? read.AsRolled() : read;

  // A master's nonsense is told once, when it begins.
  if (read.fault != 0 && !fFaulty) plan.fault = read.fault;
  fFaulty = read.fault != 0;

  double framesPerSixteenth, position;
  if (!Grid(state, ownStep, &framesPerSixteenth, &position)) return plan;
  if (state.beatsKnown) plan.beatsPerMinute = state.beatsPerMinute;
  plan.master = state.bbtValid && state.fault == 0 && state.beatsKnown;
  plan.stepLength = framesPerSixteenth * 1e6 / state.sampleRate;

  const bool relocated = fSeen && state.relocations != fRelocations;
  fRelocations = state.relocations;
  fSeen = true;
  if (relocated) {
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
    // The first sixteenth after the one an event stamped now would sound on, and none
    // before the frame the transport rolls from.
    const double now16 = position + (state.FrameAtMoment(double(now)) - double(state.frame)) /
                                        framesPerSixteenth;
    int64 index = int64(std::floor(now16)) + 1;
    const int64 first = int64(std::ceil(position - 1e-9));
    if (index < first) index = first;
    // Within a run: the next sixteenth, even when a late wake has just missed its moment.
    if (fHaveIndex && index <= fIndex + 2) index = fIndex + 1;
    const double frame = double(state.frame) + (double(index) - position) * framesPerSixteenth;
    // Rounded up, so that the moment lands on the sixteenth's frame, not the one before.
    bigtime_t moment = bigtime_t(std::ceil(state.MomentOfFrame(frame)));
    if (moment <= now) moment = now + 1;
    if (moment <= now + tickPeriod) {
      plan.wake = moment;
      plan.stepStarts = true;
      fIndex = index;
      fHaveIndex = true;
      fLastStart = moment;
      fStepLength = plan.stepLength;
      const int32 length = runLength > 0 ? runLength : 1;
      const int32 step = int32(((index % length) + length) % length);
      if (fArmed && !running) {
        plan.startRun = true;
        plan.step = step;
        fArmed = false;
        fRelocate = false;
      } else if (fRelocate && running) {
        plan.relocated = true;
        plan.step = step;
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
  fRolling = false;
  if (!running || !fHaveIndex) return plan;
  // The sounding step ends where the transport's next sixteenth would have been.
  plan.ownTicks = false;
  bigtime_t end = fLastStart + bigtime_t(std::llround(fStepLength));
  if (end <= now) end = now + 1;
  if (end <= now + tickPeriod) {
    plan.wake = end;
    plan.stepStarts = true;
    fHaveIndex = false;
  }
  return plan;
}
