#pragma once
#include <memory>
#include <vector>

#include "platform/app/Message.h"
#include "platform/midi/MidiEndpoint.h"

class BMidiConsumer;
class MidiProducerPort;

// This program's own MIDI output endpoint. Events sprayed here go to every connected
// consumer, each at the sender's logical time plus the backend's constant latency; the time
// argument is kept for the interface's sake (0 means at once).
class BMidiLocalProducer : public BMidiEndpoint {
public:
  explicit BMidiLocalProducer(const char* name);
  bool IsConsumer() const override { return false; }

  // Makes the endpoint visible to other programs; 0 or an errno value.
  status_t Register();
  status_t Unregister();
  bool IsRegistered() const;

  status_t GetProperties(BMessage* properties) const;
  status_t SetProperties(const BMessage* properties);

  // 0 on success, else an errno value whose strerror text tells why (EINVAL for none).
  status_t Connect(BMidiConsumer* consumer);
  status_t Disconnect(BMidiConsumer* consumer);
  bool IsConnected(BMidiConsumer* consumer) const;

  void SprayNoteOn(uint8 channel, uint8 note, uint8 velocity, bigtime_t time = 0) const;
  void SprayNoteOff(uint8 channel, uint8 note, uint8 velocity, bigtime_t time = 0) const;
  void SprayPitchBend(uint8 channel, uint8 lsb, uint8 msb, bigtime_t time = 0) const;

protected:
  ~BMidiLocalProducer() override;

private:
  void Spray(uint8 kind, uint8 channel, uint8 data1, uint8 data2) const;

  std::unique_ptr<MidiProducerPort> fPort;
  BMessage fProperties;
  std::vector<int32> fConnections;  // ids of the connected consumers
};
