#pragma once
#include "platform/kernel/OS.h"

// What a knob's value stands for, so that the panel's readout can say it in a musician's
// terms. Knobs send it with their readouts as int32 "kind".
enum class ReadoutKind : int32 {
  kNumber = 0,    // a plain number (the control knobs)
  kNote = 1,      // a MIDI note (the step knobs of rows A and B)
  kRowC = 2,      // a step knob of row C: a note, or a plain number while row C gives
                  // velocities or tempo offsets
  kTempo = 3,     // the tempo knob
  kDuty = 4,      // the duty knob: the gate within the step
  kPlayMode = 5,  // the play-mode selector
};
