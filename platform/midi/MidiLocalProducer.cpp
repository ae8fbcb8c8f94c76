/*
 * Puts a backend port behind an output endpoint: registration, connections, events and transport
 * calls all end in fPort, while the properties and the ids of connected consumers are held here.
 * Notes and pitch bends become a MidiEvent stamped with the current logical time, whereas
 * real-time and song position messages go out as raw bytes at a moment the caller may choose. The
 * connection list serves IsConnected and Disconnect only; sending does not consult it.
 */
#include "platform/midi/MidiLocalProducer.h"

#include <algorithm>
#include <cerrno>

#include "platform/midi/MidiBackend.h"
#include "platform/midi/MidiConsumer.h"
#include "platform/midi/MidiEvent.h"
#include "platform/midi/MidiProducerPort.h"

BMidiLocalProducer::BMidiLocalProducer(const char* name)
    : BMidiEndpoint(name, 0), fPort(MidiBackend::Current()->CreateProducer(Name())) {
  fConnections.reserve(4);
}

BMidiLocalProducer::~BMidiLocalProducer() {
  if (fPort->IsRegistered()) fPort->Unregister();
}

status_t BMidiLocalProducer::Register() {
  if (fPort->IsRegistered()) return B_OK;
  // Properties set before registration are published here, as SetProperties stores them whether or
  // not the port is registered.
  return fPort->Register(fProperties);
}

status_t BMidiLocalProducer::Unregister() {
  if (!fPort->IsRegistered()) return B_ERROR;
  fPort->Unregister();
  fConnections.clear();
  return B_OK;
}

bool BMidiLocalProducer::IsRegistered() const { return fPort->IsRegistered(); }

status_t BMidiLocalProducer::GetProperties(BMessage* properties) const {
  if (properties == nullptr) return B_BAD_VALUE;
  *properties = fProperties;
  return B_OK;
}

status_t BMidiLocalProducer::SetProperties(const BMessage* properties) {
  if (properties == nullptr) return B_BAD_VALUE;
  fProperties = *properties;
  fPort->PropertiesChanged(fProperties);
  return B_OK;
}

status_t BMidiLocalProducer::Connect(BMidiConsumer* consumer) {
  if (consumer == nullptr) return EINVAL;
  MidiConsumerInfo info{consumer->ID(), consumer->Name()};
  status_t status = fPort->Connect(info);
  // Only a successful connect is recorded, and each id once, because Disconnect erases a single
  // entry.
  if (status == 0 && !IsConnected(consumer)) fConnections.push_back(consumer->ID());
  return status;
}

status_t BMidiLocalProducer::Disconnect(BMidiConsumer* consumer) {
  if (consumer == nullptr) return EINVAL;
  fPort->Disconnect(MidiConsumerInfo{consumer->ID(), consumer->Name()});
  auto it = std::find(fConnections.begin(), fConnections.end(), consumer->ID());
  if (it == fConnections.end()) return ENOTCONN;
  fConnections.erase(it);
  return 0;
}

bool BMidiLocalProducer::IsConnected(BMidiConsumer* consumer) const {
  return consumer != nullptr &&
         std::find(fConnections.begin(), fConnections.end(), consumer->ID()) != fConnections.end();
}

void BMidiLocalProducer::Spray(uint8 kind, uint8 channel, uint8 data1, uint8 data2) const {
  MidiEvent event;
  event.kind = MidiEvent::Kind(kind);
  event.channel = channel;
  event.data1 = data1;
  event.data2 = data2;
  // The moment is always taken here; the callers leave their time argument unnamed, so a time
  // passed to SprayNoteOn has no effect.
  event.when = logical_time();
  fPort->Send(event);
}

void BMidiLocalProducer::SprayNoteOn(uint8 channel, uint8 note, uint8 velocity, bigtime_t) const {
  Spray(MidiEvent::kNoteOn, channel, note, velocity);
}

void BMidiLocalProducer::SprayNoteOff(uint8 channel, uint8 note, uint8 velocity, bigtime_t) const {
  Spray(MidiEvent::kNoteOff, channel, note, velocity);
}

void BMidiLocalProducer::SprayPitchBend(uint8 channel, uint8 lsb, uint8 msb, bigtime_t) const {
  Spray(MidiEvent::kPitchBend, channel, lsb, msb);
}

void BMidiLocalProducer::SpraySystemRealTime(uint8 status, bigtime_t time) const {
  // Anything below 0xf8 is not a one-byte real-time status and is silently ignored.
  if (status < 0xf8) return;
  fPort->SendAt(&status, 1, time != 0 ? time : logical_time());
}

void BMidiLocalProducer::SpraySongPosition(int32 sixteenths, bigtime_t time) const {
  // The position must fit two 7-bit data bytes, low one first, so it is held to 14 bits. 300 gives
  // 44 and 2 (2 * 128 + 44), and 20000 is held to 16383, sent as 0x7f 0x7f.
  const int32 held = sixteenths < 0 ? 0 : sixteenths > 16383 ? 16383 : sixteenths;
  const uint8 bytes[3] = {0xf2, uint8(held & 0x7f), uint8(held >> 7)};
  fPort->SendAt(bytes, 3, time != 0 ? time : logical_time());
}

// A port without a transport keeps the base class defaults: null here, ENOTSUP from LeadTransport,
// and no effect from the other transport calls.
TransportFeed* BMidiLocalProducer::Transport() const { return fPort->Transport(); }

void BMidiLocalProducer::StartTransport(bool fromStart) const { fPort->StartTransport(fromStart); }

void BMidiLocalProducer::StopTransport() const { fPort->StopTransport(); }

status_t BMidiLocalProducer::LeadTransport() const { return fPort->LeadTransport(); }

void BMidiLocalProducer::ReleaseTransport() const { fPort->ReleaseTransport(); }

void BMidiLocalProducer::SetTransportTempo(double beatsPerMinute) const {
  fPort->SetTransportTempo(beatsPerMinute);
}

void BMidiLocalProducer::HoldTransportStarts(bool hold) const { fPort->HoldTransportStarts(hold); }
