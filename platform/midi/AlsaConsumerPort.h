#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/app/Message.h"
#include "platform/midi/MidiConsumerPort.h"

typedef struct _snd_seq snd_seq_t;
typedef struct snd_seq_event snd_seq_event_t;
typedef struct snd_midi_event snd_midi_event_t;
class AlsaMidiBackend;
class AlsaSequencerReader;
class MidiInputQueue;

// One local consumer as an ALSA sequencer client with one input port that others can write
// to and subscribe to (aconnect, patchbays, a USB keyboard's port connected to it). The
// client is named after the endpoint without its " input" suffix (the window title), the
// port after the endpoint, as on JACK; it is a client of its own, beside the output's
// client of the same name.
//
// The client reads on a looper of its own (AlsaSequencerReader). The kernel stamps every
// event with the time it arrived, on a queue of the client's own in real time; that queue
// time is tied to system time once, when the queue starts, and each message's moment is
// the media time of its arrival (its frame is -1: the sequencer counts none). Events are
// turned back into bytes (SysEx as it came, in however many pieces) and fed to the
// MidiInputQueue, which parses them as it parses JACK's.
//
// Connect keeps the name of each output connected: the client also listens to the
// sequencer's announcements, and when a port of that name starts (its program started
// anew, a device plugged in again) it is connected again.
//
// A small lock serialises the use of the sequencer client between the reading looper and
// whoever connects or disconnects; Unregister ends the looper before it closes the client.
class AlsaConsumerPort : public MidiConsumerPort {
public:
  AlsaConsumerPort(AlsaMidiBackend* backend, const char* name, MidiInputQueue* queue);
  ~AlsaConsumerPort() override;

  status_t Register(const BMessage& properties) override;
  void Unregister() override;
  bool IsRegistered() const override { return fSeq != nullptr; }
  void PropertiesChanged(const BMessage& properties) override;
  status_t Connect(const MidiProducerInfo& producer) override;
  void Disconnect(const MidiProducerInfo& producer) override;

  int ClientId() const { return fClientId; }
  int PortId() const { return fPortId; }

  // The sequencer names derived from an endpoint name.
  static std::string ClientNameFor(const char* endpointName);
  static std::string PortNameFor(const char* endpointName);

  // On the reading looper: reads every event that has come.
  void ReadAll();

private:
  void Close();
  void Handle(snd_seq_event_t* ev);
  void Announced(const snd_seq_event_t* ev);

  AlsaMidiBackend* fBackend;
  std::string fName;
  MidiInputQueue* fQueue;
  BMessage fProperties;
  std::mutex fLock;  // the sequencer client's use, and fKept
  snd_seq_t* fSeq = nullptr;
  snd_midi_event_t* fDecoder = nullptr;
  AlsaSequencerReader* fReader = nullptr;
  int fClientId = -1;
  int fPortId = -1;
  int fAnnouncePort = -1;
  int fQueueId = -1;
  // The system time (µs) at which the queue's real time was zero.
  bigtime_t fQueueZero = 0;
  bool fGone = false;  // the reader's: the sequencer failed, said once
  std::vector<std::string> fKept;  // the outputs connected by Connect
};
