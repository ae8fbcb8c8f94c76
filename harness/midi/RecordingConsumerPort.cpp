/*
 * Stands in for a MIDI input by editing the backend's tables instead of reaching a real service.
 * Registering puts the port's name, properties and address into the backend, which lets injected
 * bytes find its queue; connecting adds a (consumer, producer) name pair after checking the
 * roster. Table edits happen under the backend's lock, and the matching record is added after that
 * lock is released. The port keeps a plain pointer to the backend, which must therefore outlive
 * it.
 */
#include "harness/midi/RecordingConsumerPort.h"

#include <algorithm>
#include <cerrno>

#include "harness/midi/RecordingMidiBackend.h"

RecordingConsumerPort::RecordingConsumerPort(RecordingMidiBackend* backend, const char* name,
                                             MidiInputQueue* queue)
    : fBackend(backend), fName(name != nullptr ? name : ""), fQueue(queue) {}

RecordingConsumerPort::~RecordingConsumerPort() {
  // The backend holds this object's raw address while it is registered, so it has to be withdrawn
  // before the memory goes. After an explicit Unregister the flag is false and no second record is
  // logged.
  if (fRegistered) Unregister();
}

status_t RecordingConsumerPort::Register(const BMessage& properties) {
  {
    std::lock_guard<std::mutex> lock(fBackend->fLock);
    // A refused registration leaves no trace: the tables, the flag and the log all stay as they
    // were.
    if (!fBackend->fAvailable) return ECONNREFUSED;
    fBackend->fRegistered.push_back(fName);
    fBackend->fPublished[fName] = properties;
    fBackend->fInputs.push_back(this);
  }
  fRegistered = true;
  MidiRecord record;
  record.kind = MidiRecord::kRegister;
  record.name = fName;
  record.when = logical_time();
  fBackend->fLog->Add(record);
  return 0;
}

void RecordingConsumerPort::Unregister() {
  {
    std::lock_guard<std::mutex> lock(fBackend->fLock);
    auto& names = fBackend->fRegistered;
    auto it = std::find(names.begin(), names.end(), fName);
    if (it != names.end()) names.erase(it);
    fBackend->fPublished.erase(fName);
    auto& inputs = fBackend->fInputs;
    inputs.erase(std::remove(inputs.begin(), inputs.end(), this), inputs.end());
    auto& connections = fBackend->fInputConnections;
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

void RecordingConsumerPort::PropertiesChanged(const BMessage& properties) {
  if (!fRegistered) return;
  std::lock_guard<std::mutex> lock(fBackend->fLock);
  fBackend->fPublished[fName] = properties;
}

status_t RecordingConsumerPort::Connect(const MidiProducerInfo& producer) {
  status_t result = 0;
  {
    std::lock_guard<std::mutex> lock(fBackend->fLock);
    auto it = fBackend->fProducers.find(producer.id);
    // The first failing check decides the result. With a refusal set, a producer whose id is gone
    // or now has another name still gives ENODEV, not the refusal's error.
    if (!fRegistered) {
      result = ECONNREFUSED;
    } else if (it == fBackend->fProducers.end() || it->second != producer.name) {
      result = ENODEV;
    } else if (fBackend->fRefusal != 0) {
      result = fBackend->fRefusal;
    } else {
      auto& connections = fBackend->fInputConnections;
      auto pair = std::make_pair(fName, producer.name);
      // Connecting the same pair again succeeds and is logged again, but the pair is listed once.
      if (std::find(connections.begin(), connections.end(), pair) == connections.end())
        connections.push_back(pair);
    }
  }
  MidiRecord record;
  record.kind = MidiRecord::kConnect;
  record.name = producer.name;
  record.data1 = result;
  record.when = logical_time();
  fBackend->fLog->Add(record);
  return result;
}

void RecordingConsumerPort::Disconnect(const MidiProducerInfo& producer) {
  {
    std::lock_guard<std::mutex> lock(fBackend->fLock);
    auto& connections = fBackend->fInputConnections;
    auto it = std::find(connections.begin(), connections.end(),
                        std::make_pair(fName, producer.name));
    // Without such a pair nothing is erased, yet the request is still logged below.
    if (it != connections.end()) connections.erase(it);
  }
  MidiRecord record;
  record.kind = MidiRecord::kDisconnect;
  record.name = producer.name;
  record.when = logical_time();
  fBackend->fLog->Add(record);
}
