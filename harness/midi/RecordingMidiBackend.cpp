/*
 * Simulates a MIDI roster in memory, so a test can decide what programs see and then read back
 * what they did. The test fills the consumer and producer maps, callers walk them by id, and the
 * ports made here write registrations and connections straight into the backend's tables as
 * friends. Input travels the other way: injected bytes go to the queue of a registered input. One
 * mutex covers these tables, while the log has its own.
 */
#include "harness/midi/RecordingMidiBackend.h"

#include <algorithm>

#include "harness/midi/RecordingConsumerPort.h"
#include "harness/midi/RecordingProducerPort.h"
#include "platform/kernel/MediaTimeSource.h"
#include "platform/midi/MidiConsumerPort.h"
#include "platform/midi/MidiInputQueue.h"

// A log passed in is only pointed to, not owned, so it must outlive the backend and its ports.
RecordingMidiBackend::RecordingMidiBackend(MidiRecordLog* log)
    : fLog(log != nullptr ? log : &fOwnLog) {}

void RecordingMidiBackend::SetAvailable(bool available) {
  std::lock_guard<std::mutex> lock(fLock);
  fAvailable = available;
}

int32 RecordingMidiBackend::AddConsumer(const std::string& name) {
  std::lock_guard<std::mutex> lock(fLock);
  // Consumers and producers draw from the same counter and ids are not reused. Adding a consumer,
  // a producer and a consumer gives 1, 2 and 3, and a removed id stays unknown, so connecting with
  // it fails.
  int32 id = fNextId++;
  fConsumers[id] = name;
  return id;
}

void RecordingMidiBackend::RemoveConsumer(int32 id) {
  std::lock_guard<std::mutex> lock(fLock);
  auto it = fConsumers.find(id);
  if (it == fConsumers.end()) return;
  // Copied before the erase, which destroys the string in the map; the name is still needed to
  // drop the connections, since those are stored by name.
  const std::string name = it->second;
  fConsumers.erase(it);
  fConnections.erase(std::remove_if(fConnections.begin(), fConnections.end(),
                                    [&](const auto& c) { return c.second == name; }),
                     fConnections.end());
}

void RecordingMidiBackend::RefuseConnections(status_t error) {
  std::lock_guard<std::mutex> lock(fLock);
  // Checked only when a port connects, so connections already made stay.
  fRefusal = error;
}

std::vector<std::string> RecordingMidiBackend::Connections() const {
  std::lock_guard<std::mutex> lock(fLock);
  std::vector<std::string> names;
  for (const auto& connection : fConnections) names.push_back(connection.second);
  return names;
}

std::vector<std::string> RecordingMidiBackend::Registered() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fRegistered;
}

bool RecordingMidiBackend::PublishedProperties(const std::string& producer,
                                               BMessage* properties) const {
  std::lock_guard<std::mutex> lock(fLock);
  auto it = fPublished.find(producer);
  if (it == fPublished.end()) return false;
  // A null pointer is allowed and merely asks whether that name has published anything.
  if (properties != nullptr) *properties = it->second;
  return true;
}

bool RecordingMidiBackend::RosterAvailable() {
  std::lock_guard<std::mutex> lock(fLock);
  return fAvailable;
}

bool RecordingMidiBackend::NextConsumer(int32 after, MidiConsumerInfo* consumer) {
  std::lock_guard<std::mutex> lock(fLock);
  if (!fAvailable || consumer == nullptr) return false;
  // Finds the first id greater than `after`, so 0 starts the walk. With ids 1 and 3, passing 1
  // yields 3 and passing 3 ends it; the walk also continues correctly if the entry last returned
  // has been removed meanwhile.
  auto it = fConsumers.upper_bound(after);
  if (it == fConsumers.end()) return false;
  consumer->id = it->first;
  consumer->name = it->second;
  return true;
}

std::unique_ptr<MidiProducerPort> RecordingMidiBackend::CreateProducer(const char* name) {
  return std::make_unique<RecordingProducerPort>(this, name);
}

int32 RecordingMidiBackend::AddProducer(const std::string& name) {
  std::lock_guard<std::mutex> lock(fLock);
  int32 id = fNextId++;
  fProducers[id] = name;
  return id;
}

void RecordingMidiBackend::RemoveProducer(int32 id) {
  std::lock_guard<std::mutex> lock(fLock);
  auto it = fProducers.find(id);
  if (it == fProducers.end()) return;
  // As for consumers, the name must survive the erase to find its connections.
  const std::string name = it->second;
  fProducers.erase(it);
  fInputConnections.erase(std::remove_if(fInputConnections.begin(), fInputConnections.end(),
                                         [&](const auto& c) { return c.second == name; }),
                          fInputConnections.end());
}

std::vector<std::string> RecordingMidiBackend::InputConnections() const {
  std::lock_guard<std::mutex> lock(fLock);
  std::vector<std::string> names;
  for (const auto& connection : fInputConnections) names.push_back(connection.second);
  return names;
}

bool RecordingMidiBackend::NextProducer(int32 after, MidiProducerInfo* producer) {
  std::lock_guard<std::mutex> lock(fLock);
  if (!fAvailable || producer == nullptr) return false;
  // The same walk as for consumers. Ids taken by consumers are simply gaps here.
  auto it = fProducers.upper_bound(after);
  if (it == fProducers.end()) return false;
  producer->id = it->first;
  producer->name = it->second;
  return true;
}

std::unique_ptr<MidiConsumerPort> RecordingMidiBackend::CreateConsumer(const char* name,
                                                                      MidiInputQueue* queue) {
  return std::make_unique<RecordingConsumerPort>(this, name, queue);
}

bool RecordingMidiBackend::Inject(const std::string& consumer, const uint8* bytes, size_t size,
                                  bigtime_t when, int64 frame) {
  // Under the lock, so that the input cannot go meanwhile; one injecting thread at a time
  // is the queue's one writer.
  std::lock_guard<std::mutex> lock(fLock);
  for (RecordingConsumerPort* input : fInputs) {
    // The first registered input with this name takes the bytes; the search stops there.
    if (input->fName != consumer) continue;
    input->fQueue->Feed(bytes, size, frame, when, MediaTimeSource::Current()->Base());
    input->fQueue->EndOfEvent();
    input->fQueue->Notify();
    return true;
  }
  return false;
}
