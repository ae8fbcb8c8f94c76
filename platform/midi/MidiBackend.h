#pragma once
#include <memory>
#include <string>

#include "platform/kernel/OS.h"

class MidiProducerPort;

// One input endpoint of the system, as the roster sees it.
struct MidiConsumerInfo {
  int32 id = 0;      // above 0; stable while the consumer exists
  std::string name;  // the full name, as shown and compared
};

// Where the endpoints live: the system's MIDI service. The real one is JackMidiBackend;
// tests install a RecordingMidiBackend. Chosen at run time with Install.
class MidiBackend {
public:
  virtual ~MidiBackend() = default;

  // True when the MIDI service can be reached now.
  virtual bool RosterAvailable() = 0;
  // The consumer with the smallest id above `after`; false when there is none.
  virtual bool NextConsumer(int32 after, MidiConsumerInfo* consumer) = 0;
  // A new, unregistered producer port named `name`. Never null: without a service the port
  // is inert.
  virtual std::unique_ptr<MidiProducerPort> CreateProducer(const char* name) = 0;

  // The installed backend; the process's JACK backend when none is installed.
  static MidiBackend* Current();
  // Installs a backend (null restores the default). Install before any endpoint exists.
  static void Install(MidiBackend* backend);
};
