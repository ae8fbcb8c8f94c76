/*
 * Puts one recording synthesizer and one MIDI service in place for the whole process, takes both
 * out again, and answers questions about their shared log by filtering it.
 */
#include "tests/panel/StandIns.h"

#include <chrono>
#include <thread>

StandIns::StandIns() : fSynth(&fLog), fMidi(&fLog) {
  SynthBackend::Install(&fSynth);
  MidiBackend::Install(&fMidi);
}



StandIns::~StandIns() {
  SynthBackend::Install(nullptr);
  MidiBackend::Install(nullptr);
}

std::vector<MidiRecord> StandIns::Only(MidiRecord::Kind kind) const {
  std::vector<MidiRecord> result;
  for (const MidiRecord& record : fLog.Records())
    if (record.kind == kind) result.push_back(record);
  return result;
}

bool StandIns::WaitForKind(MidiRecord::Kind kind, size_t count) const {
  // Looks before sleeping, so a count already reached returns at once.
  for (int i = 0; i < 10000; i++) {
    if (Only(kind).size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}
