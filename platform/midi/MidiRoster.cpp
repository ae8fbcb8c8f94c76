/*
 * Walks the backend's endpoints one at a time, using the caller's id as the cursor, and wraps each
 * one found in a new endpoint object.
 */
#include "platform/midi/MidiRoster.h"

#include "platform/midi/MidiBackend.h"
#include "platform/midi/MidiConsumer.h"
#include "platform/midi/MidiProducer.h"

BMidiRoster* BMidiRoster::MidiRoster() {
  static BMidiRoster roster;
  // Availability is asked on every call, so the result can change between calls.
  return MidiBackend::Current()->RosterAvailable() ? &roster : nullptr;
}

BMidiConsumer* BMidiRoster::NextConsumer(int32* id) {
  if (id == nullptr) return nullptr;
  MidiConsumerInfo info;
  // A negative id starts from the beginning, like 0; at the end *id is left unchanged.
  if (!MidiBackend::Current()->NextConsumer(*id < 0 ? 0 : *id, &info)) return nullptr;
  *id = info.id;
  return new BMidiConsumer(info.name.c_str(), info.id);
}

BMidiProducer* BMidiRoster::NextProducer(int32* id) {
  if (id == nullptr) return nullptr;
  MidiProducerInfo info;
  if (!MidiBackend::Current()->NextProducer(*id < 0 ? 0 : *id, &info)) return nullptr;
  *id = info.id;
  return new BMidiProducer(info.name.c_str(), info.id);
}
