/*
 * Turns synthesizer calls into log records instead of sound. Starting is stamped with the current
 * logical time, whereas a sent event keeps the time it carries.
 */
#include "harness/midi/RecordingSynth.h"

RecordingSynth::RecordingSynth(MidiRecordLog* log) : fLog(log != nullptr ? log : &fOwnLog) {}

void RecordingSynth::Start() {
  MidiRecord record;
  record.kind = MidiRecord::kEnableInput;
  record.when = logical_time();
  fLog->Add(record);
}

void RecordingSynth::Send(const MidiEvent& event) {
  MidiRecord record;
  switch (event.kind) {
    case MidiEvent::kNoteOn: record.kind = MidiRecord::kNoteOn; break;
    case MidiEvent::kNoteOff: record.kind = MidiRecord::kNoteOff; break;
    case MidiEvent::kPitchBend: record.kind = MidiRecord::kPitchBend; break;
    case MidiEvent::kProgramChange: record.kind = MidiRecord::kProgramChange; break;
    case MidiEvent::kReverb: record.kind = MidiRecord::kReverb; break;
  }
  record.channel = event.channel;
  // Copied unchanged for each kind; for reverb the value is then replaced by its signed form, so
  // 255 is logged as -1.
  record.data1 = event.data1;
  record.data2 = event.data2;
  record.when = event.when;
  // Reverb modes travel as one byte; give back the signed value the caller passed.
  if (event.kind == MidiEvent::kReverb) record.data1 = int8_t(event.data1);
  fLog->Add(record);
}
