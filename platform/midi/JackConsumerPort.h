#pragma once
#include <atomic>
#include <string>
#include <vector>

#include <jack/types.h>

#include "platform/app/Message.h"
#include "platform/midi/JackClient.h"
#include "platform/midi/MidiConsumerPort.h"
#include "platform/midi/MidiEventRing.h"

class JackMidiBackend;
class MidiInputQueue;

// One local consumer as a MIDI input port of the JACK client named after the endpoint
// without its " input" suffix (the window title), beside the copy's output port. The port
// is named after the endpoint and carries the same metadata as the output's (pretty name,
// icons).
//
// The process callback reads every event of the period: its absolute frame is the
// period's first frame (counted without wrapping) plus the event's offset, and its moment
// the media time of that frame (exact while the client's frames are media time, else
// through the system time by the client's SampleClock). It feeds the bytes, event by
// event, to the MidiInputQueue, which parses them and rings them for the endpoint's
// looper; it allocates, locks and waits for nothing, and wakes the looper (one eventfd
// write) only when the looper waits and something came.
//
// Connect keeps the name of each output connected: when a port of that name is
// registered again (its program started anew) or a server comes back, it is connected
// again. A connection someone else breaks, with the output still there, stays broken.
class JackConsumerPort : public MidiConsumerPort, private JackClient::Part {
public:
  JackConsumerPort(JackMidiBackend* backend, const char* name, MidiInputQueue* queue);
  ~JackConsumerPort() override;

  status_t Register(const BMessage& properties) override;
  void Unregister() override;
  bool IsRegistered() const override { return fWanted.load(); }
  void PropertiesChanged(const BMessage& properties) override;
  status_t Connect(const MidiProducerInfo& producer) override;
  void Disconnect(const MidiProducerInfo& producer) override;

private:
  // The client's part.
  bool Wanted() const override { return fWanted.load(); }
  bool Attached() const override { return fPort != nullptr; }
  status_t Attach() override;
  void Detach() override;
  void Maintain() override;
  void Process(const JackClient::Cycle& cycle) override;
  void PortRegistered(jack_port_id_t port) override;

  // Connects every kept output that exists and is not connected yet.
  void ConnectKept();
  void ConnectKept(const std::string& name);

  JackMidiBackend* fBackend;
  // The client the port belongs to, for the port's life; its lock is held by whoever
  // registers, connects, revives or closes the port.
  JackClient* fClient;
  std::string fName;
  MidiInputQueue* fQueue;
  std::atomic<bool> fWanted{false};
  BMessage fProperties;
  jack_port_t* fPort = nullptr;
  std::vector<std::string> fKept;  // the outputs connected by Connect
  // Ports registered since the watch last looked (from JACK's notice thread), and how
  // many notices had not fit when it last looked.
  MidiEventRing<jack_port_id_t, 64> fRegistered;
  uint64 fRegisteredLost = 0;
};
