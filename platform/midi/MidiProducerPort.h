#pragma once
#include <cerrno>

#include "platform/midi/MidiEvent.h"

class TransportFeed;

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

  // Sends raw bytes (one to three: a system real-time or other short message) to every
  // connected consumer at moment `when`. One thread sends these, in the order of their
  // moments; they may lie ahead of the other events, which still go out at theirs. At an
  // equal moment they go out before the other events. Never blocks, never allocates.
  virtual void SendAt(const uint8* bytes, uint8 size, bigtime_t when) = 0;

  // The transport of the service, where it has one (null otherwise): its state, read once
  // a period for a single reader, and the operations on it. Start and stop take effect in
  // the next period; Lead makes the port the transport's timebase master unless another
  // program is (0, else an errno value), publishing SetTransportTempo's tempo. A port that
  // holds the transport's starts keeps each start and jump waiting a few periods and tells
  // the state's reader when it will roll (see JackTransport).
  virtual TransportFeed* Transport() { return nullptr; }
  virtual void StartTransport(bool /*fromStart*/) {}
  virtual void StopTransport() {}
  virtual status_t LeadTransport() { return ENOTSUP; }
  virtual void ReleaseTransport() {}
  virtual void SetTransportTempo(double /*beatsPerMinute*/) {}
  virtual void HoldTransportStarts(bool /*hold*/) {}
};
