/*
 * Fills in the pattern an instrument starts with, before any command or file changes it.
 */
#include "instrument/TPatternState.h"

#include "codes/ControlRole.h"
#include "codes/MessageCodes.h"
#include "codes/PlayMode.h"
#include "codes/Reverb.h"
#include "codes/RowMode.h"

namespace {

constexpr int32 kStartingTempo = 32;
constexpr int32 kStartingDuty = 64;
// The centre of the pitch bend, which is the starting role, so rows A and B start unbent.
constexpr int32 kStartingControl = 64;

}  // namespace

TPatternState::TPatternState()
    : tempo(kStartingTempo),
      duty(kStartingDuty),
      playMode(kPlayRepeat),
      lastStep(kLastStep),
      reverb(kStartingReverb),
      sync(SYNC_OFF),
      midiConnection(kNoMidiConnection) {
  // The arrays have no initialisers, so each element must be set here.
  for (int row = kRowA; row <= kRowC; row++) {
    for (int step = 0; step < kSteps; step++) Step(row, step) = kKnobLow;
    RowMode(row) = StartingProgram(row);
  }
  for (int row = kRowA; row <= kRowB; row++) {
    ControlValue(row) = kStartingControl;
    ControlRole(row) = kRolePitchBend;
  }
}
