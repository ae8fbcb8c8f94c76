/*
 * Turns note-ons and note-offs into records for the shared CopyReport and drops other events;
 * `when` is the event's own time, `at` the moment it arrived here.
 */
#include "tests/multicopy/NoteTap.h"

#include "tests/multicopy/CopyReport.h"

void NoteTap::Send(const MidiEvent& event) {
  if (event.kind != MidiEvent::kNoteOn && event.kind != MidiEvent::kNoteOff) return;
  CopyReport::Record record;
  record.kind = event.kind == MidiEvent::kNoteOn ? CopyReport::kNoteOn : CopyReport::kNoteOff;
  record.value[0] = event.channel;
  record.value[1] = event.data1;
  record.value[2] = event.data2;
  record.when = event.when;
  record.at = system_time();
  CopyReport::Shared().Push(record);
}
