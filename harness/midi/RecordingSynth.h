#pragma once
#include "platform/midi/SynthBackend.h"
#include "harness/midi/MidiRecordLog.h"

// A synthesizer that only logs: install it with SynthBackend::Install(&synth) and every
// BMidiSynth and be_synth call is recorded with its arguments and the caller's logical time.
class RecordingSynth : public SynthBackend {
public:
  // Logs into `log` when given (to share one log with a RecordingMidiBackend), else its own.
  explicit RecordingSynth(MidiRecordLog* log = nullptr);

  void Start() override;
  void Send(const MidiEvent& event) override;

  MidiRecordLog& Log() { return *fLog; }

private:
  MidiRecordLog fOwnLog;
  MidiRecordLog* fLog;
};
