/*
 * Joins a backend port, a message queue and a looper into one input endpoint. The port is created
 * with the queue it feeds, and the looper, holding the same queue, notifies the target or serves
 * Take. Registration state lives in the port, while the properties and the names of connected
 * outputs are held here. Connections go by name, not id, so an entry can stand while its output is
 * absent; Unregister clears them all.
 */
#include "platform/midi/MidiLocalConsumer.h"

#include <algorithm>
#include <cerrno>

#include "platform/app/Messenger.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/MidiConsumerPort.h"
#include "platform/midi/MidiInputLooper.h"
#include "platform/midi/MidiInputQueue.h"
#include "platform/midi/MidiProducer.h"

// The looper and the port both receive the queue's raw pointer, so fQueue must stay declared ahead
// of them: members are built in declaration order.
BMidiLocalConsumer::BMidiLocalConsumer(const char* name)
    : BMidiEndpoint(name, 0),
      fQueue(new MidiInputQueue),
      fLooper(new MidiInputLooper(fQueue.get(), Name())),
      fPort(MidiBackend::Current()->CreateConsumer(Name(), fQueue.get())) {}

BMidiLocalConsumer::~BMidiLocalConsumer() {
  if (fPort->IsRegistered()) fPort->Unregister();
  // Nothing is read into the queue once the port has gone; then its looper ends.
  fPort.reset();
  fLooper->Quit();
}

status_t BMidiLocalConsumer::Register() {
  if (fPort->IsRegistered()) return B_OK;
  return fPort->Register(fProperties);
}

status_t BMidiLocalConsumer::Unregister() {
  if (!fPort->IsRegistered()) return B_ERROR;
  fPort->Unregister();
  fConnections.clear();
  return B_OK;
}

bool BMidiLocalConsumer::IsRegistered() const { return fPort->IsRegistered(); }

status_t BMidiLocalConsumer::GetProperties(BMessage* properties) const {
  if (properties == nullptr) return B_BAD_VALUE;
  *properties = fProperties;
  return B_OK;
}

status_t BMidiLocalConsumer::SetProperties(const BMessage* properties) {
  if (properties == nullptr) return B_BAD_VALUE;
  fProperties = *properties;
  fPort->PropertiesChanged(fProperties);
  return B_OK;
}

status_t BMidiLocalConsumer::Connect(BMidiProducer* producer) {
  if (producer == nullptr) return EINVAL;
  status_t status = fPort->Connect(MidiProducerInfo{producer->ID(), producer->Name()});
  // With ENODEV or ECONNREFUSED the caller gets the error and yet IsConnected turns true. A name
  // is added once only, since Disconnect erases a single entry.
  const bool kept = status == 0 || status == ENODEV || status == ECONNREFUSED;
  if (kept && !IsConnected(producer))
    fConnections.push_back(producer->Name());
  return status;
}

status_t BMidiLocalConsumer::Disconnect(BMidiProducer* producer) {
  if (producer == nullptr) return EINVAL;
  fPort->Disconnect(MidiProducerInfo{producer->ID(), producer->Name()});
  // The port is told in any case; the result depends only on whether the name was kept.
  auto it = std::find(fConnections.begin(), fConnections.end(), producer->Name());
  if (it == fConnections.end()) return ENOTCONN;
  fConnections.erase(it);
  return 0;
}

bool BMidiLocalConsumer::IsConnected(BMidiProducer* producer) const {
  return producer != nullptr &&
         std::find(fConnections.begin(), fConnections.end(), producer->Name()) !=
             fConnections.end();
}

void BMidiLocalConsumer::SetTarget(const BMessenger& target) { fLooper->SetTarget(target, false); }

void BMidiLocalConsumer::SetDrainTarget(const BMessenger& target) {
  fLooper->SetTarget(target, true);
}

bool BMidiLocalConsumer::Take(MidiMessage* message, uint8* sysex, size_t room) {
  return fLooper->Take(message, sysex, room);
}

uint64 BMidiLocalConsumer::Dropped() const { return fQueue->Dropped(); }

uint64 BMidiLocalConsumer::Malformed() const { return fQueue->Malformed(); }
