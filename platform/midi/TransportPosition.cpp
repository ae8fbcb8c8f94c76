/*
 * Works out a position in beats from the published tick, the last period carried on at its tempo,
 * or the frame count at the master's tempo. Read has FaultOf test the published fields, picks
 * among the three and keeps the result for the next call, so calls must follow the order of the
 * periods. A changed relocations count cuts the link to the last period.
 */
#include "platform/midi/TransportPosition.h"

#include <cmath>

namespace {

constexpr double kLowestBpm = 1;
constexpr double kHighestBpm = 1000;

}  // namespace

TransportPosition::Fault TransportPosition::FaultOf(const TransportState& state) {
  // Written as a negated range because comparisons with NaN are false: NaN fails here too.
  if (!(state.beatsPerMinute >= kLowestBpm && state.beatsPerMinute <= kHighestBpm)) return kTempo;
  if (!(state.beatsPerBar > 0 && state.beatsPerBar < 1e6 && state.beatType > 0 &&
        state.beatType < 1e6 && state.ticksPerBeat > 0 && state.ticksPerBeat < 1e9))
    return kMeter;
  if (state.bar < 1) return kBar;
  // Rounded up for a broken last beat: 3.5 beats per bar allow beat 4.
  if (state.beat < 1 || state.beat > std::ceil(state.beatsPerBar)) return kBeat;
  if (!(state.tick >= 0 && state.tick < state.ticksPerBeat)) return kTick;
  return kNone;
}

void TransportPosition::Read(TransportState* state) {
  const double frame = double(state->frame);
  const bool sameStretch = fKnown && state->relocations == fRelocations;
  // Where the position goes on to from the last period, at the tempo it had.
  const double goneOn = fBeats + (frame - fFrame) * fTempo / 60.0 / state->sampleRate;
  const Fault fault = state->bbtValid ? FaultOf(*state) : kNone;
  state->fault = fault;

  if (state->bbtValid && fault == kNone && state->sampleRate > 0) {
    // With 4 beats per bar and 1920 ticks per beat, bar 2, beat 3, tick 960 gives 4 + 2 + 0.5 =
    // 6.5 beats.
    const double low = double(state->bar - 1) * state->beatsPerBar + double(state->beat - 1) +
                       state->tick / state->ticksPerBeat;
    const double width = state->tickExact ? 0.0 : 1.0 / state->ticksPerBeat;
    // Half a frame of slack for the master's own rounding.
    const double slack = 0.5 * state->beatsPerMinute / 60.0 / state->sampleRate;
    const double fromFrame = frame * state->beatsPerMinute / 60.0 / state->sampleRate;
    double beats = low;
    // Up to one tick outside the published one still counts as going on, and is clamped to its
    // nearer edge.
    if (sameStretch && goneOn >= low - width - slack && goneOn <= low + 2 * width + slack) {
      beats = goneOn < low ? low : goneOn > low + width ? low + width : goneOn;
    } else if (fromFrame >= low - slack && fromFrame <= low + width + slack) {
      beats = fromFrame < low ? low : fromFrame > low + width ? low + width : fromFrame;
    }
    fKnown = true;
    fRelocations = state->relocations;
    fFrame = frame;
    fBeats = beats;
    fTempo = state->beatsPerMinute;
    fBeatsPerBar = state->beatsPerBar;
    fBeatType = state->beatType;
    fTicksPerBeat = state->ticksPerBeat;
  } else if (sameStretch) {
    // No master now, or one not followed: its grid goes on at its last good tempo.
    fFrame = frame;
    // The anchor moves along each period, so a returning master is compared with where the
    // position has got to.
    fBeats = goneOn;
  } else {
    fKnown = false;
  }

  state->beatsKnown = fKnown;
  if (!fKnown) return;
  state->beats = fBeats;
  state->beatsPerMinute = fTempo;
  state->beatsPerBar = fBeatsPerBar;
  state->beatType = fBeatType;
  state->ticksPerBeat = fTicksPerBeat;
}
