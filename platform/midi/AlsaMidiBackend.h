#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi/MidiBackend.h"

typedef struct _snd_seq snd_seq_t;
class AlsaConsumerPort;
class AlsaProducerPort;

// The system's MIDI endpoints as ALSA sequencer ports, for machines without a JACK server:
// hardware (USB keyboards, synthesizers, drum machines) and programs appear there as
// sequencer clients. Consumers are the ports others may write to and subscribe to,
// producers those others may read from and subscribe to, named "client:port", in the order
// of their addresses; the system client (timer, announce) and this process's own clients
// are left out. Each local producer and each local consumer is a sequencer client of its
// own (AlsaProducerPort, AlsaConsumerPort); roster queries go through a client of the
// roster's own (with no ports), opened at the first query, so that they never share a
// client with the notes.
//
// One small lock guards the roster client and the list of published producers, so that a
// menu listing the consumers and a producer closing its client never meet halfway. The
// note path never takes it.
class AlsaMidiBackend : public MidiBackend {
public:
  AlsaMidiBackend() = default;
  ~AlsaMidiBackend() override;

  bool RosterAvailable() override;
  bool NextConsumer(int32 after, MidiConsumerInfo* consumer) override;
  std::unique_ptr<MidiProducerPort> CreateProducer(const char* name) override;
  bool NextProducer(int32 after, MidiProducerInfo* producer) override;
  std::unique_ptr<MidiConsumerPort> CreateConsumer(const char* name,
                                                   MidiInputQueue* queue) override;

  // True when the sequencer can be opened now (its device exists and is ours to use).
  static bool SequencerPresent();
  // Opens a non-blocking client of the default sequencer in `mode`; 0 or a negative errno.
  // A machine without the sequencer's device gets -ENOENT quietly (the library itself
  // would print a line each time).
  static int OpenClient(snd_seq_t** seq, int mode);

  // A consumer's id from its sequencer address, and back.
  static int32 IdOf(int client, int port) { return (client << 8) | port; }
  static int ClientOf(int32 id) { return id >> 8; }
  static int PortOf(int32 id) { return id & 0xff; }

  // Called by the endpoints: their clients are this process's own.
  void ProducerOpened(AlsaProducerPort* producer);
  void ProducerClosed(AlsaProducerPort* producer);
  void ConsumerOpened(AlsaConsumerPort* consumer);
  void ConsumerClosed(AlsaConsumerPort* consumer);
  // The address a consumer has now: the one of its id while that port still bears its
  // name, else the first writable port of that name (a device plugged in again gets a new
  // address). False when no such port exists.
  bool Locate(const MidiConsumerInfo& consumer, int* client, int* port);
  // Likewise the address of a producer (id 0: by its name alone), among readable ports.
  bool Locate(const MidiProducerInfo& producer, int* client, int* port);
  // The full name ("client:port") of a readable port others may subscribe to; "" for any
  // other (one of this process's own included).
  std::string ReadableName(int client, int port);

private:
  snd_seq_t* QueryHandleLocked();
  bool OwnClientLocked(int client) const;
  bool NextLocked(int32 after, bool readable, int32* id, std::string* name);
  bool LocateLocked(int32 id, const std::string& name, bool readable, int* client, int* port);
  void CloseRosterLocked();

  mutable std::mutex fLock;
  std::vector<AlsaProducerPort*> fProducers;
  std::vector<AlsaConsumerPort*> fConsumers;
  snd_seq_t* fRoster = nullptr;
};
