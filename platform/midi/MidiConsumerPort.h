#pragma once
#include <cerrno>

#include "platform/kernel/OS.h"

class BMessage;
struct MidiProducerInfo;

// A backend's side of one local consumer: the published input port and its connections.
// What the port receives goes into the MidiInputQueue it was made with. This base class
// is the port of a service without inputs: it never registers.
class MidiConsumerPort {
public:
  virtual ~MidiConsumerPort() = default;

  // Publishes the port with these properties; 0 on success, else an errno value.
  virtual status_t Register(const BMessage& /*properties*/) { return ENOTSUP; }
  // Withdraws the port (and whatever was published about it).
  virtual void Unregister() {}
  virtual bool IsRegistered() const { return false; }
  // The properties changed; a registered port publishes them again.
  virtual void PropertiesChanged(const BMessage& /*properties*/) {}

  // Connects the output `producer` to this port, by the output's name, and keeps that
  // name: whenever an output of that name appears again (its program started anew, the
  // service back), it is connected again. 0 on success; ENODEV when no such output exists
  // now, ECONNREFUSED when the service is not (the name is kept all the same, and
  // connected once the output appears); any other errno value (EPROTOTYPE: not a MIDI
  // output) keeps nothing.
  virtual status_t Connect(const MidiProducerInfo& /*producer*/) { return ENOTSUP; }
  // Forgets the name and breaks the connection.
  virtual void Disconnect(const MidiProducerInfo& /*producer*/) {}
};
