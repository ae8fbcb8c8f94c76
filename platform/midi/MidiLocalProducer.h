#pragma once
#include <memory>
#include <vector>

#include "platform/app/Message.h"
#include "platform/midi/MidiEndpoint.h"

class BMidiConsumer;
class TransportFeed;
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
  // A system real-time message (0xF8 clock, 0xFA start, 0xFC stop, ...) at moment `time`,
  // which may lie ahead; 0 means at once. One thread sprays these, in the order of their
  // moments; at an equal moment they go out before the other events.
  void SpraySystemRealTime(uint8 status, bigtime_t time = 0) const;
  // Song Position Pointer (0xF2): `sixteenths` since the start of the song (held to
  // 0 .. 16383), at moment `time`, sprayed by the same thread and in the same order as the
  // system real-time messages.
  void SpraySongPosition(int32 sixteenths, bigtime_t time = 0) const;

  // The transport of the MIDI service, where it has one (null otherwise): a feed of its
  // state for one reader, which never needs to call the service to read it.
  TransportFeed* Transport() const;
  // Starts the transport (from its beginning when `fromStart`) or stops it, in the
  // service's next period.
  void StartTransport(bool fromStart) const;
  void StopTransport() const;
  // Becomes the transport's timebase master, unless another program is: 0, else an errno
  // value (EBUSY when another program leads). The tempo is published as bar, beat and tick
  // in 4/4.
  status_t LeadTransport() const;
  void ReleaseTransport() const;
  void SetTransportTempo(double beatsPerMinute) const;
  // Holds each start and jump of the transport for a few periods, so that its reader can
  // place its first event on the transport's first frame (or no longer).
  void HoldTransportStarts(bool hold) const;

protected:
  ~BMidiLocalProducer() override;

private:
  void Spray(uint8 kind, uint8 channel, uint8 data1, uint8 data2) const;

  std::unique_ptr<MidiProducerPort> fPort;
  BMessage fProperties;
  std::vector<int32> fConnections;  // ids of the connected consumers
};
