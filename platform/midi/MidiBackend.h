#pragma once
#include <memory>
#include <string>

#include "platform/kernel/OS.h"

class MidiConsumerPort;
class MidiInputQueue;
class MidiProducerPort;

// One input endpoint of the system, as the roster sees it.
struct MidiConsumerInfo {
  int32 id = 0;      // above 0; stable while the consumer exists
  std::string name;  // the full name, as shown and compared
};

// One output endpoint of the system, as the roster sees it.
struct MidiProducerInfo {
  int32 id = 0;      // above 0; stable while the producer exists
  std::string name;  // the full name, as shown and compared
};

// Where the endpoints live: the system's MIDI service. The real ones are JackMidiBackend
// and AlsaMidiBackend, and OfflineMidiBackend where there is none (rendering offline);
// tests install stand-ins of their own. Chosen at run time with Install.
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
  // The producer (another program's output) with the smallest id above `after`; false when
  // there is none. This process's own outputs are left out.
  virtual bool NextProducer(int32 /*after*/, MidiProducerInfo* /*producer*/) { return false; }
  // A new, unregistered consumer port named `name` that leaves what it receives in
  // `queue` (which outlives it). Never null: without inputs the port is inert.
  virtual std::unique_ptr<MidiConsumerPort> CreateConsumer(const char* name,
                                                           MidiInputQueue* queue);

  // The installed backend. When none is installed: the process's JACK backend while a JACK
  // server runs, else its ALSA sequencer backend when the sequencer can be opened, else
  // JACK; the environment variable ORLO_MIDI ("jack" or "alsa") decides instead. The choice
  // is made at the first call and kept.
  static MidiBackend* Current();
  // Installs a backend (null restores the default). Install before any endpoint exists.
  static void Install(MidiBackend* backend);
};
