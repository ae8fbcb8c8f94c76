#pragma once
#include <mutex>
#include <vector>

#include "platform/midi/SynthBackend.h"

// Passes every synthesizer event on to another backend and notes the moments of the
// note-ons, so the demo can tell where the clock put the steps.
class SynthTap : public SynthBackend {
public:
  explicit SynthTap(SynthBackend* next) : fNext(next) {}

  void Start() override { fNext->Start(); }
  void Stop() override { fNext->Stop(); }
  void AudioServerChanged(bool serverWentAway) override { fNext->AudioServerChanged(serverWentAway); }
  void Send(const MidiEvent& event) override;

  // Moments of every note-on with a velocity above zero, in the order they were sent.
  std::vector<bigtime_t> NoteOnMoments() const;

private:
  SynthBackend* fNext;
  mutable std::mutex fLock;  // guards fNoteOns; the demo's own bookkeeping
  std::vector<bigtime_t> fNoteOns;
};
