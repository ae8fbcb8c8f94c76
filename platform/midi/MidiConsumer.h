#pragma once
#include "platform/midi/MidiEndpoint.h"

// An input endpoint of the system (another program's MIDI input), as handed out by
// BMidiRoster::NextConsumer.
class BMidiConsumer : public BMidiEndpoint {
public:
  BMidiConsumer(const char* name, int32 id);
  bool IsConsumer() const override { return true; }

protected:
  ~BMidiConsumer() override;
};
