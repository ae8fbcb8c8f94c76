#pragma once
#include <cerrno>

#include "platform/midi/MidiProducerPort.h"

// A producer of the OfflineMidiBackend: with no service to publish on, it is never
// registered, connects to nothing and drops every event (as a port of a JACK backend with
// no server does).
class OfflineProducerPort : public MidiProducerPort {
public:
  status_t Register(const BMessage& properties) override { return ECONNREFUSED; }
  void Unregister() override {}
  bool IsRegistered() const override { return false; }
  void PropertiesChanged(const BMessage& properties) override {}
  status_t Connect(const MidiConsumerInfo& consumer) override { return ECONNREFUSED; }
  void Disconnect(const MidiConsumerInfo& consumer) override {}
  void Send(const MidiEvent& event) override {}
  void SendAt(const uint8* bytes, uint8 size, bigtime_t when) override {}
};
