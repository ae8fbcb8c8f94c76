#pragma once
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/midi/JackClient.h"
#include "platform/midi/MidiBackend.h"

typedef struct _jack_client jack_client_t;
class JackProducerPort;
class JackServerWatch;

// The system's MIDI endpoints as JACK MIDI ports. The roster is there only while a JACK
// server runs (no server is ever started); consumers are the system's MIDI input ports and
// producers its MIDI output ports, in the order of their port ids, this process's own
// left out. The local endpoints of one name (a copy's output and input) are ports of one
// JACK client of their own (JackClient); roster queries go through one of those clients,
// or through a client of the roster's own when none is open.
//
// One small lock guards the roster client and the lists of open clients and producers, so
// that a menu listing the consumers and a client closing never meet halfway. The
// real-time callbacks never take it.
//
// While local endpoints exist a watch (JackServerWatch) looks after their clients: when the
// server goes it says so once and the instrument plays on without the ports; when a server
// appears (again, or for the first time) every registered port is published again, and the
// synthesizer is told so it can move its sound there. One line says each change.
class JackMidiBackend : public MidiBackend {
public:
  JackMidiBackend();
  ~JackMidiBackend() override;

  bool RosterAvailable() override;
  bool NextConsumer(int32 after, MidiConsumerInfo* consumer) override;
  bool NextProducer(int32 after, MidiProducerInfo* producer) override;
  std::unique_ptr<MidiProducerPort> CreateProducer(const char* name) override;
  std::unique_ptr<MidiConsumerPort> CreateConsumer(const char* name,
                                                   MidiInputQueue* queue) override;

  // Events every producer of this backend dropped (full ring or full port buffer) and
  // placed late (after their moment), summed over the producers' lifetimes.
  uint64 TotalLost() const;
  uint64 TotalLate() const;

  // Called by the ports: the client of an endpoint's name with `slot` free, made when
  // there is none; the port leaves it when it is destroyed.
  JackClient* Join(const char* endpointName, JackClient::Slot slot, JackClient::Part* part);
  void Leave(JackClient* client, JackClient::Slot slot);
  // Called by the clients and the producers, under the client's lock.
  void ClientOpened(JackClient* client);
  void ClientClosed(JackClient* client);
  void ProducerOpened(JackProducerPort* producer);
  void ProducerClosed(JackProducerPort* producer, uint64 lost, uint64 late);

  // Called by the watch, on its thread.
  void Watch();

private:
  jack_client_t* QueryClientLocked();
  void CloseRosterClientLocked();
  // Whether a port's full name is one of this process's own clients'.
  bool OwnPortLocked(const char* portName) const;
  bool NextPortLocked(int32 after, unsigned long flags, int32* id, std::string* name);
  static void RosterShutdown(void* data);

  // Every client that exists, for the watch; taken before a client's lock and fLock.
  std::mutex fClientsLock;
  std::vector<JackClient*> fClients;
  JackServerWatch* fWatch = nullptr;  // while clients exist

  mutable std::mutex fLock;
  std::vector<JackClient*> fOpen;  // clients with a session
  std::vector<JackProducerPort*> fProducers;
  jack_client_t* fRosterClient = nullptr;
  std::atomic<bool> fRosterGone{false};
  uint64 fClosedLost = 0;
  uint64 fClosedLate = 0;
};
