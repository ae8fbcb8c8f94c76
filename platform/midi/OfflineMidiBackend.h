#pragma once
#include "platform/midi/MidiBackend.h"

// The MIDI service of a process that plays offline (a performance rendered into a file):
// there is none. The roster is never available, no consumer exists, and producers publish
// nowhere and drop what they are sent (OfflineProducerPort). Install it with
// MidiBackend::Install so that nothing looks for JACK or the ALSA sequencer.
class OfflineMidiBackend : public MidiBackend {
public:
  bool RosterAvailable() override { return false; }
  bool NextConsumer(int32 after, MidiConsumerInfo* consumer) override { return false; }
  std::unique_ptr<MidiProducerPort> CreateProducer(const char* name) override;
};
