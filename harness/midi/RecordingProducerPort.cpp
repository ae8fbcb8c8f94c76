/*
 * Stands in for a MIDI output: nothing sounds, and what the port is asked to do ends up in the
 * backend's tables or its log. Registration and connections change the tables under the backend's
 * lock and are logged after it is released, stamped with the caller's current logical time. Sent
 * events skip the tables and go directly to the log with the time they carry, whether or not the
 * port is registered or connected.
 */
#include "harness/midi/RecordingProducerPort.h"

#include <algorithm>
#include <cerrno>

#include "harness/midi/RecordingMidiBackend.h"

RecordingProducerPort::RecordingProducerPort(RecordingMidiBackend* backend, const char* name)
    : fBackend(backend), fName(name != nullptr ? name : "") {}

RecordingProducerPort::~RecordingProducerPort() {
  // Withdraws a port destroyed while still registered, so its name and connections do not linger
  // in the backend. The backend must still exist at this point.
  if (fRegistered) Unregister();
}

status_t RecordingProducerPort::Register(const BMessage& properties) {
  {
    std::lock_guard<std::mutex> lock(fBackend->fLock);
    // Returns before anything is stored or logged, so the port stays unregistered and a later
    // attempt starts afresh.
    if (!fBackend->fAvailable) return ECONNREFUSED;
    fBackend->fRegistered.push_back(fName);
    fBackend->fPublished[fName] = properties;
  }
  fRegistered = true;
  MidiRecord record;
  record.kind = MidiRecord::kRegister;
  record.name = fName;
  record.when = logical_time();
  fBackend->fLog->Add(record);
  return 0;
}

void RecordingProducerPort::Unregister() {
  {
    std::lock_guard<std::mutex> lock(fBackend->fLock);
    auto& names = fBackend->fRegistered;
    auto it = std::find(names.begin(), names.end(), fName);
    if (it != names.end()) names.erase(it);
    fBackend->fPublished.erase(fName);
    auto& connections = fBackend->fConnections;
    // Pairs are (producer, consumer), so matching the first name drops this output's connections
    // to its consumers.
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [&](const auto& c) { return c.first == fName; }),
                      connections.end());
  }
  fRegistered = false;
  MidiRecord record;
  record.kind = MidiRecord::kUnregister;
  record.name = fName;
  record.when = logical_time();
  fBackend->fLog->Add(record);
}

void RecordingProducerPort::PropertiesChanged(const BMessage& properties) {
  // Before registration there is no entry to update, and assigning through the map would create
  // one.
  if (!fRegistered) return;
  std::lock_guard<std::mutex> lock(fBackend->fLock);
  fBackend->fPublished[fName] = properties;
}

status_t RecordingProducerPort::Connect(const MidiConsumerInfo& consumer) {
  status_t result = 0;
  {
    std::lock_guard<std::mutex> lock(fBackend->fLock);
    auto it = fBackend->fConsumers.find(consumer.id);
    // Checked in order: own registration, then the consumer's id together with its name, then the
    // refusal set by the test. A failed attempt is logged too, with its error in data1.
    if (!fRegistered) {
      result = ECONNREFUSED;
    } else if (it == fBackend->fConsumers.end() || it->second != consumer.name) {
      result = ENODEV;
    } else if (fBackend->fRefusal != 0) {
      result = fBackend->fRefusal;
    } else {
      auto& connections = fBackend->fConnections;
      auto pair = std::make_pair(fName, consumer.name);
      // A repeated connect returns 0 without listing the pair twice.
      if (std::find(connections.begin(), connections.end(), pair) == connections.end())
        connections.push_back(pair);
    }
  }
  MidiRecord record;
  record.kind = MidiRecord::kConnect;
  record.name = consumer.name;
  record.data1 = result;
  record.when = logical_time();
  fBackend->fLog->Add(record);
  return result;
}

void RecordingProducerPort::Disconnect(const MidiConsumerInfo& consumer) {
  {
    std::lock_guard<std::mutex> lock(fBackend->fLock);
    auto& connections = fBackend->fConnections;
    auto it = std::find(connections.begin(), connections.end(), std::make_pair(fName, consumer.name));
    // Disconnecting an absent pair changes no table but is still logged.
    if (it != connections.end()) connections.erase(it);
  }
  MidiRecord record;
  record.kind = MidiRecord::kDisconnect;
  record.name = consumer.name;
  record.when = logical_time();
  fBackend->fLog->Add(record);
}

void RecordingProducerPort::Send(const MidiEvent& event) {
  MidiRecord record;
  switch (event.kind) {
    case MidiEvent::kNoteOn: record.kind = MidiRecord::kSprayNoteOn; break;
    case MidiEvent::kNoteOff: record.kind = MidiRecord::kSprayNoteOff; break;
    case MidiEvent::kPitchBend: record.kind = MidiRecord::kSprayPitchBend; break;
    // Other kinds, such as program changes and reverb, leave no record here.
    default: return;
  }
  record.channel = event.channel;
  record.data1 = event.data1;
  record.data2 = event.data2;
  record.when = event.when;
  fBackend->fLog->Add(record);
}

void RecordingProducerPort::SendAt(const uint8* bytes, uint8 size, bigtime_t when) {
  if (bytes == nullptr || size < 1) return;
  MidiRecord record;
  record.kind = MidiRecord::kSprayRaw;
  record.data1 = bytes[0];
  // Only the first two bytes are kept. The bytes 0x90, 60, 127 give data1 = 144 and data2 = 60; a
  // single byte gives data2 = 0. The channel stays 0, as it is not extracted from the status byte.
  record.data2 = size > 1 ? bytes[1] : 0;
  record.when = when;
  fBackend->fLog->Add(record);
}
