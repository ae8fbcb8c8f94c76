#pragma once
#include "platform/midi/MidiEvent.h"

// Where the built-in synthesizer's events go. The real one is FluidSynthBackend; tests
// install stand-ins of their own. Chosen at run time with Install.
class SynthBackend {
public:
  virtual ~SynthBackend() = default;

  // Turns the synthesizer on and loads its instruments; later calls do nothing. Returns at
  // once: loading happens elsewhere, and events sent meanwhile are played once it is done.
  virtual void Start() = 0;
  // Plays one event at its moment (event.when plus the backend's constant latency).
  // Never blocks, never allocates.
  virtual void Send(const MidiEvent& event) = 0;
  // Turns the synthesizer off once nothing plays on it any more: what sounds fades out and
  // its audio output closes cleanly. A later Start() turns it on again. The default does
  // nothing.
  virtual void Stop() {}
  // A JACK server has gone (`serverWentAway`: a client on it must not be closed any more)
  // or appeared: a synthesizer playing moves its sound to the best audio output there is
  // now. The default does nothing.
  virtual void AudioServerChanged(bool serverWentAway) {}

  // The installed backend; the process's FluidSynth synthesizer when none is installed.
  static SynthBackend* Current();
  // Installs a backend (null restores the default). Install before anything plays.
  static void Install(SynthBackend* backend);
};
