#pragma once
#include <sys/types.h>

#include <string>

// Debian's standalone `fluidsynth` program as a peer on the default JACK server: one client
// ("fluidsynth-peer") with a MIDI input and two audio outputs, left unconnected, reverb and
// chorus off, playing a soundfont with program `program` on MIDI channel 1. Its shell reads
// commands from a pipe this object holds. The destructor stops it.
class FluidSynthPeer {
public:
  FluidSynthPeer() = default;
  ~FluidSynthPeer();
  FluidSynthPeer(const FluidSynthPeer&) = delete;
  FluidSynthPeer& operator=(const FluidSynthPeer&) = delete;

  static bool Installed();
  // Starts it and waits (up to `seconds`) until its ports are there.
  bool Start(const std::string& soundFont, int program, double seconds = 15);
  void Stop();
  static const char* Client() { return "fluidsynth-peer"; }
  static const char* MidiInput() { return "fluidsynth-peer:midi_00"; }

private:
  pid_t fPid = -1;
  int fShell = -1;  // the writing end of its standard input
};
