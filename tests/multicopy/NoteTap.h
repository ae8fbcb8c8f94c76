#pragma once
#include "platform/midi/SynthBackend.h"

// The built-in synthesizer of a driven copy: it plays nothing and reports every note-on
// and note-off with its logical time (the clock tick it belongs to).
class NoteTap : public SynthBackend {
public:
  void Start() override {}
  void Send(const MidiEvent& event) override;
};
