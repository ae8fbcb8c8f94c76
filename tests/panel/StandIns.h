#pragma once
#include "harness/midi/MidiRecordLog.h"
#include "harness/midi/RecordingMidiBackend.h"
#include "harness/midi/RecordingSynth.h"

// The recording synthesizer and MIDI service, sharing one log, installed for the process
// while the object lives. Make it before the instrument and let it outlive it.
class StandIns {
public:
  StandIns();
  ~StandIns();

  // Synthesizer and endpoint events in one order.
  MidiRecordLog& Log() { return fLog; }
  RecordingMidiBackend& Midi() { return fMidi; }
  RecordingSynth& Synth() { return fSynth; }

  // The records of one kind.
  std::vector<MidiRecord> Only(MidiRecord::Kind kind) const;
  // Waits until at least `count` records of `kind` exist (false after 10 s of real time).
  bool WaitForKind(MidiRecord::Kind kind, size_t count) const;

private:
  MidiRecordLog fLog;
  RecordingSynth fSynth;
  RecordingMidiBackend fMidi;
};
