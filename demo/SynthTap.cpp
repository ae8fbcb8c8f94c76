/*
 * Logs the moments of sounding note-ons under a lock, which is released before the event is
 * forwarded.
 */
#include "demo/SynthTap.h"

void SynthTap::Send(const MidiEvent& event) {
  if (event.kind == MidiEvent::kNoteOn && event.data2 > 0) {
    std::lock_guard<std::mutex> lock(fLock);
    fNoteOns.push_back(event.when);
  }
  fNext->Send(event);
}

std::vector<bigtime_t> SynthTap::NoteOnMoments() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fNoteOns;
}
