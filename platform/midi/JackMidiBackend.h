#pragma once
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/midi/MidiBackend.h"

typedef struct _jack_client jack_client_t;
class JackProducerPort;
class JackServerWatch;

// The system's MIDI endpoints as JACK MIDI ports. The roster is there only while a JACK
// server runs (no server is ever started); consumers are the system's MIDI input ports, in
// the order of their port ids. Each local producer is a JACK client of its own
// (JackProducerPort); roster queries go through one of those clients, or through a
// client of the roster's own when no producer is published.
//
// One small lock guards the roster client and the list of published producers, so that a
// menu listing the consumers and a producer closing its client never meet halfway. The
// real-time callbacks never take it.
//
// While producer ports exist a watch (JackServerWatch) looks after them: when the server
// goes it says so once and the instrument plays on without the port; when a server appears
// (again, or for the first time) every registered port is published again, and the
// synthesizer is told so it can move its sound there. One line says each change.
class JackMidiBackend : public MidiBackend {
public:
  JackMidiBackend();
  ~JackMidiBackend() override;

  bool RosterAvailable() override;
  bool NextConsumer(int32 after, MidiConsumerInfo* consumer) override;
  std::unique_ptr<MidiProducerPort> CreateProducer(const char* name) override;

  // Events every producer of this backend dropped (full ring or full port buffer) and
  // placed late (after their moment), summed over the producers' lifetimes.
  uint64 TotalLost() const;
  uint64 TotalLate() const;

  // Called by the producers.
  void ProducerOpened(JackProducerPort* producer);
  void ProducerClosed(JackProducerPort* producer, uint64 lost, uint64 late);
  void PortCreated(JackProducerPort* port);
  void PortDestroyed(JackProducerPort* port);
  // A producer's first registration found no server: nothing plays its notes until one
  // starts (the watch then publishes it). Says so in one line.
  void NoServerAtStart();

  // Called by the watch, on its thread.
  void Watch();

private:
  jack_client_t* QueryClientLocked();
  void CloseRosterClientLocked();
  static void RosterShutdown(void* data);

  // Every port that exists, for the watch; taken before a port's own lock and fLock.
  std::mutex fPortsLock;
  std::vector<JackProducerPort*> fPorts;
  JackServerWatch* fWatch = nullptr;  // while ports exist

  mutable std::mutex fLock;
  std::vector<JackProducerPort*> fProducers;
  jack_client_t* fRosterClient = nullptr;
  std::atomic<bool> fRosterGone{false};
  uint64 fClosedLost = 0;
  uint64 fClosedLate = 0;
};
