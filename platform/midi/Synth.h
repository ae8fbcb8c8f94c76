#pragma once
#include "platform/midi/MidiDefs.h"

// The process's built-in synthesizer, which every BMidiSynth plays through.
class BSynth {
public:
  // Reverb of the whole synthesizer, 1 (none) to 6; other values are ignored.
  status_t SetReverb(reverb_mode mode);
};

extern BSynth* be_synth;
