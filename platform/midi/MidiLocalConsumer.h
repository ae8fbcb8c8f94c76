#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/app/Message.h"
#include "platform/midi/MidiEndpoint.h"

class BMessenger;
class BMidiProducer;
class MidiConsumerPort;
class MidiInputLooper;
class MidiInputQueue;
struct MidiMessage;

// This program's own MIDI input endpoint: a port other programs' outputs connect to (on
// JACK a port beside the output, "<title>:<title> input"; on the ALSA sequencer a writable
// port), made by the installed backend.
//
// What arrives is read on the service's thread (the JACK process callback, the sequencer's
// reading looper), parsed there (MidiStreamParser) and passed through a lock-free ring
// (MidiInputQueue): each message carries the frame it arrived at (JACK) and its moment in
// media time. A looper of the endpoint's own (MidiInputLooper) hands the messages to the
// target, either one B_MIDI_EVENT per message (SetTarget) or, for a target that drains the
// ring itself, one B_MIDI_EVENTS_WAITING until it has taken them all (SetDrainTarget,
// Take). What the ring cannot hold is dropped and counted, and reported once in a line.
class BMidiLocalConsumer : public BMidiEndpoint {
public:
  explicit BMidiLocalConsumer(const char* name);
  bool IsConsumer() const override { return true; }

  // Makes the endpoint visible to other programs; 0 or an errno value.
  status_t Register();
  status_t Unregister();
  bool IsRegistered() const;

  status_t GetProperties(BMessage* properties) const;
  status_t SetProperties(const BMessage* properties);

  // Connects the output `producer` to this input, by its name, which is kept: the
  // connection is made again whenever an output of that name comes back (the other
  // program, or the JACK server, started anew). 0 on success; ENODEV when it is not there
  // now, ECONNREFUSED when no JACK server is, though its name is kept and it is connected
  // once it appears; else an errno value whose strerror text tells why (EINVAL for none).
  status_t Connect(BMidiProducer* producer);
  // ENOTCONN when it was not connected.
  status_t Disconnect(BMidiProducer* producer);
  // Whether the output's name is kept (connected now or once it appears).
  bool IsConnected(BMidiProducer* producer) const;

  // One B_MIDI_EVENT per message received, posted to `target` in the order received.
  void SetTarget(const BMessenger& target);
  // One B_MIDI_EVENTS_WAITING when messages wait, after which `target` calls Take (on its
  // own thread) until it returns false; no other notice comes until then.
  void SetDrainTarget(const BMessenger& target);
  // For the draining target: the oldest message received, its SysEx bytes copied to
  // `sysex` (up to `room`; MidiStreamParser::kSysExLimit holds any). False when none waits.
  bool Take(MidiMessage* message, uint8* sysex = nullptr, size_t room = 0);

  // Messages dropped because the ring was full, and malformed ones the parser ignored.
  uint64 Dropped() const;
  uint64 Malformed() const;

protected:
  ~BMidiLocalConsumer() override;

private:
  std::unique_ptr<MidiInputQueue> fQueue;  // outlives the port and the looper
  MidiInputLooper* fLooper;
  std::unique_ptr<MidiConsumerPort> fPort;
  BMessage fProperties;
  std::vector<std::string> fConnections;  // the names of the outputs connected
};
