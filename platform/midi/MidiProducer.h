#pragma once
#include "platform/midi/MidiEndpoint.h"

// An output endpoint of the system (another program's MIDI output, a keyboard), as handed
// out by BMidiRoster::NextProducer.
class BMidiProducer : public BMidiEndpoint {
public:
  BMidiProducer(const char* name, int32 id);
  bool IsConsumer() const override { return false; }

protected:
  ~BMidiProducer() override;
};
