#pragma once
#include "platform/kernel/OS.h"

// An input of the built-in General MIDI synthesizer. Channels are 1..16; channel 10 is
// percussion. Every event sounds at the caller's logical time plus the synthesizer's
// constant latency; the millisecond time argument is accepted for the interface's sake.
class BMidiSynth {
public:
  BMidiSynth();
  ~BMidiSynth();
  BMidiSynth(const BMidiSynth&) = delete;
  BMidiSynth& operator=(const BMidiSynth&) = delete;

  // Turning both on starts the synthesizer and loads its instruments (without waiting).
  // Turning the input off (or destroying it) stops the synthesizer once no other input is
  // on: its sound fades out and its audio output closes.
  status_t EnableInput(bool enable, bool loadInstruments);

  // Programs 0..127 are the General MIDI programs; 128 leaves the channel silent.
  void ProgramChange(uint8 channel, uint8 program, uint32 time = 0);
  void NoteOn(uint8 channel, uint8 note, uint8 velocity, uint32 time = 0);
  void NoteOff(uint8 channel, uint8 note, uint8 velocity, uint32 time = 0);
  void PitchBend(uint8 channel, uint8 lsb, uint8 msb, uint32 time = 0);

private:
  void Send(uint8 kind, uint8 channel, uint8 data1, uint8 data2);

  bool fEnabled = false;
};
