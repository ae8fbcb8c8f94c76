#pragma once
#include "platform/midi/MidiEvent.h"

class BMessage;
struct MidiConsumerInfo;

// A backend's side of one local producer: the published port and its connections.
class MidiProducerPort {
public:
  virtual ~MidiProducerPort() = default;

  // Publishes the port with these properties; 0 on success, else an errno value.
  virtual status_t Register(const BMessage& properties) = 0;
  // Withdraws the port (and whatever was published about it).
  virtual void Unregister() = 0;
  virtual bool IsRegistered() const = 0;
  // The properties changed; a registered port publishes them again.
  virtual void PropertiesChanged(const BMessage& properties) = 0;

  // 0 on success, else an errno value whose strerror text says why.
  virtual status_t Connect(const MidiConsumerInfo& consumer) = 0;
  virtual void Disconnect(const MidiConsumerInfo& consumer) = 0;

  // Sends one event to every connected consumer at its moment. The note path: never
  // blocks, never allocates.
  virtual void Send(const MidiEvent& event) = 0;
};
