/*
 * Declares an output port whose shared state lives in the backend; the port itself holds only its
 * name and whether it is registered.
 */
#pragma once
#include <string>

#include "platform/midi/MidiProducerPort.h"

class RecordingMidiBackend;

// A producer of the RecordingMidiBackend: logs what it is asked to do.
class RecordingProducerPort : public MidiProducerPort {
public:
  RecordingProducerPort(RecordingMidiBackend* backend, const char* name);
  ~RecordingProducerPort() override;

  status_t Register(const BMessage& properties) override;
  void Unregister() override;
  bool IsRegistered() const override { return fRegistered; }
  void PropertiesChanged(const BMessage& properties) override;
  status_t Connect(const MidiConsumerInfo& consumer) override;
  void Disconnect(const MidiConsumerInfo& consumer) override;
  void Send(const MidiEvent& event) override;
  void SendAt(const uint8* bytes, uint8 size, bigtime_t when) override;

private:
  RecordingMidiBackend* fBackend;
  std::string fName;
  // Set once the backend has accepted the port and cleared by Unregister; Connect and
  // PropertiesChanged depend on it, and so does the destructor.
  bool fRegistered = false;
};
