#pragma once
#include <atomic>
#include <string>
#include <vector>

#include <jack/types.h>

#include "platform/app/Message.h"
#include "platform/midi/JackClient.h"
#include "platform/midi/JackTransport.h"
#include "platform/midi/MidiEventRing.h"
#include "platform/midi/MidiProducerPort.h"
#include "platform/midi/SampleClock.h"

class JackMidiBackend;

// One local producer as a MIDI output port of a JACK client (JackClient) named after the
// endpoint without its " output" suffix (the window title), which the copy's input port
// shares. The port is named after the endpoint. Registering opens the client (never
// starting a server) and publishes the port's pretty name and icons as JACK metadata;
// unregistering removes the metadata and the port, and the client closes once it has no
// port left.
//
// Events pass from the sending looper to the process callback through a lock-free ring of
// fixed-size records, each stamped with its moment: the sender's logical time, in media
// time. The callback writes every event at the frame of its moment plus one constant
// latency, so the spacing of events at the port is the spacing of their moments. An event
// whose frame has already gone is written at the start of the period and counted as late.
//
// The client's callback feeds the process's media time (MediaTimeSource) with the server's
// frame counter: media time is then frames × 10⁶ / rate, and a moment is turned into its
// frame by exact arithmetic, with nothing in between that could wander or drift. Copies on
// one server count the same frames, so they share media time. The frame/time pair it
// reports for each period comes from a SampleClock fed with the system time at which each
// period starts, rather than from JACK's own time-to-frames estimate: on a busy machine,
// with short periods, that estimate follows the driver's wake-ups and wanders by hundreds
// of microseconds, while the earliest period starts lie on a straight line (see
// bench/midi_timing). Both sides read CLOCK_MONOTONIC, so nothing is converted between
// system time and JACK's clock (CLOCK_MONOTONIC_RAW). The pair only tells sleepers when to
// wake; it never moves an event's frame.
//
// A port whose process already counts another stream maps moments through the system time
// onto its own frames, by its client's SampleClock.
//
// The latency is one period plus a margin, fixed when the port opens; a longer period set
// later lengthens it (once, between two events), a shorter one leaves it.
//
// A registered port outlives its server: when the server goes away, Send drops events, and
// the backend's watch publishes the port again when a server appears, under the same name
// and with the same metadata, and restores the connections made by Connect.
// Unregistering ends the port's wish to be published and waits (briefly) until the
// process callback has written every event sent before it.
class JackProducerPort : public MidiProducerPort, private JackClient::Part {
public:
  // The latency margin beyond one period: room for the sender to be late waking up.
  static constexpr bigtime_t kLatencyMargin = 3000;
  // The latency in frames for a server's period: the built-in synthesizer's JACK client
  // uses it too, so that its notes sound on the port's frames.
  static int32 LatencyFor(jack_nframes_t period, int32 rate);

  JackProducerPort(JackMidiBackend* backend, const char* name);
  ~JackProducerPort() override;

  status_t Register(const BMessage& properties) override;
  void Unregister() override;
  // Registered (and published whenever a server runs).
  bool IsRegistered() const override { return fWanted.load(); }
  void PropertiesChanged(const BMessage& properties) override;
  status_t Connect(const MidiConsumerInfo& consumer) override;
  void Disconnect(const MidiConsumerInfo& consumer) override;
  void Send(const MidiEvent& event) override;
  void SendAt(const uint8* bytes, uint8 size, bigtime_t when) override;

  TransportFeed* Transport() override { return fTransport.Feed(); }
  void StartTransport(bool fromStart) override { fTransport.RequestStart(fromStart); }
  void StopTransport() override { fTransport.RequestStop(); }
  status_t LeadTransport() override;
  void ReleaseTransport() override;
  void SetTransportTempo(double beatsPerMinute) override { fTransport.SetTempo(beatsPerMinute); }

  uint64 Lost() const {
    return fRing.Lost() + fTimedRing.Lost() + fLost.load(std::memory_order_relaxed);
  }
  uint64 Late() const { return fLate.load(std::memory_order_relaxed); }

  // The JACK names derived from an endpoint name.
  static std::string ClientNameFor(const char* endpointName) {
    return JackClient::ClientNameFor(endpointName);
  }
  static std::string PortNameFor(const char* endpointName) {
    return JackClient::PortNameFor(endpointName);
  }

private:
  struct Record {
    bigtime_t when;  // the event's moment in media time
    uint8 bytes[3];
    uint8 size;
  };
  static constexpr size_t kRingSize = 1024;
  static constexpr size_t kTimedRingSize = 256;

  // The client's part.
  bool Wanted() const override { return fWanted.load(); }
  bool Attached() const override { return fPort != nullptr; }
  status_t Attach() override;
  void Detach() override;
  void Maintain() override;
  void Process(const JackClient::Cycle& cycle) override;
  void BufferSizeChanged(jack_nframes_t frames) override;
  void ServerGone() override;

  void RestoreConnections();
  // Waits (a bounded time) until the process callback has written every event sent so far
  // and one more period has passed, so that whoever reads the port has them.
  void Drain();

  JackMidiBackend* fBackend;
  // The client the port belongs to, for the port's life; its lock is held by whoever
  // registers, connects, revives or closes the port (the sending looper, or the backend's
  // watch), never by Send or the process callback.
  JackClient* fClient;
  std::string fName;
  std::atomic<bool> fWanted{false};
  std::atomic<bool> fLive{false};  // the port is open and its server runs: Send queues
  std::vector<std::string> fChosen;  // consumers connected by Connect, restored on revival
  std::vector<std::string> fPending;  // of those, inputs not there yet when it revived
  BMessage fProperties;
  jack_port_t* fPort = nullptr;
  std::atomic<int32> fLatencyFrames{0};
  int32 fRate = 0;
  MidiEventRing<Record, kRingSize> fRing;
  // Events sent with SendAt, in the order of their moments; merged with fRing's by frame.
  MidiEventRing<Record, kTimedRingSize> fTimedRing;
  JackTransport fTransport;
  std::atomic<uint64> fLost{0};
  std::atomic<uint64> fLate{0};
  // Events queued by Send, events taken by the callback (counted at the end of each
  // period), and periods run.
  std::atomic<uint64> fQueued{0};
  std::atomic<uint64> fTaken{0};
  std::atomic<uint64> fPeriods{0};
};
