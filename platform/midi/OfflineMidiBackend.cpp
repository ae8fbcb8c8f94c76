/*
 * Gives each caller a new producer of its own; `name` goes unused.
 */
#include "platform/midi/OfflineMidiBackend.h"

#include "platform/midi/OfflineProducerPort.h"

std::unique_ptr<MidiProducerPort> OfflineMidiBackend::CreateProducer(const char* name) {
  return std::make_unique<OfflineProducerPort>();
}
