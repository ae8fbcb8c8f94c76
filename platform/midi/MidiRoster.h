#pragma once
#include "platform/kernel/OS.h"

class BMidiConsumer;
class BMidiProducer;

// The system's MIDI endpoints.
class BMidiRoster {
public:
  // The roster, or null when the MIDI service cannot be reached.
  static BMidiRoster* MidiRoster();

  // The input endpoint after *id in the roster's stable order (start with *id = 0), with a
  // reference the caller ends with Release(); *id becomes its id. Null after the last.
  BMidiConsumer* NextConsumer(int32* id);
  // The output endpoint after *id likewise (this process's own outputs are left out).
  BMidiProducer* NextProducer(int32* id);

private:
  BMidiRoster() = default;
};
