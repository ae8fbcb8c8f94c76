#include "platform/midi/Synth.h"

#include "platform/midi/MidiEvent.h"
#include "platform/midi/SynthBackend.h"

namespace {
BSynth sSynth;
}

BSynth* be_synth = &sSynth;

status_t BSynth::SetReverb(reverb_mode mode) {
  MidiEvent event;
  event.kind = MidiEvent::kReverb;
  event.channel = 0;
  event.data1 = uint8(int(mode) & 0xff);
  event.when = logical_time();
  // Every mode goes to the backend, which ignores the modes it lacks.
  SynthBackend::Current()->Send(event);
  return mode >= B_REVERB_NONE && mode <= B_REVERB_DUNGEON ? B_OK : B_BAD_VALUE;
}
