/*
 * Turns calls on a synthesizer input into events stamped with the caller's logical time and sends
 * them to the current SynthBackend. The inputs share one count of those switched on, so that
 * turning one off does not silence the others.
 */
#include "platform/midi/MidiSynth.h"

#include <atomic>

#include "platform/midi/MidiEvent.h"
#include "platform/midi/SynthBackend.h"

namespace {
// Inputs that are on: the synthesizer stops when the last one goes off.
std::atomic<int> sInputsOn{0};
}  // namespace

BMidiSynth::BMidiSynth() = default;

BMidiSynth::~BMidiSynth() { EnableInput(false, false); }

status_t BMidiSynth::EnableInput(bool enable, bool loadInstruments) {
  // Only a change of state counts: enabling twice adds 1, so one disable takes it back.
  if (enable && !fEnabled) sInputsOn.fetch_add(1);
  // fetch_sub returns the count before the subtraction: 2 means another input is still on, 1 that
  // this was the last.
  if (!enable && fEnabled && sInputsOn.fetch_sub(1) == 1) SynthBackend::Current()->Stop();
  fEnabled = enable;
  if (enable && loadInstruments) SynthBackend::Current()->Start();
  return B_OK;
}

void BMidiSynth::Send(uint8 kind, uint8 channel, uint8 data1, uint8 data2) {
  // Channels such as 0 and 17 are dropped silently and never reach the backend.
  if (channel < 1 || channel > 16) return;
  MidiEvent event;
  event.kind = MidiEvent::Kind(kind);
  event.channel = channel;
  event.data1 = data1;
  event.data2 = data2;
  event.when = logical_time();
  SynthBackend::Current()->Send(event);
}

void BMidiSynth::ProgramChange(uint8 channel, uint8 program, uint32) {
  Send(MidiEvent::kProgramChange, channel, program, 0);
}

void BMidiSynth::NoteOn(uint8 channel, uint8 note, uint8 velocity, uint32) {
  Send(MidiEvent::kNoteOn, channel, note, velocity);
}

void BMidiSynth::NoteOff(uint8 channel, uint8 note, uint8 velocity, uint32) {
  Send(MidiEvent::kNoteOff, channel, note, velocity);
}

void BMidiSynth::PitchBend(uint8 channel, uint8 lsb, uint8 msb, uint32) {
  Send(MidiEvent::kPitchBend, channel, lsb, msb);
}
