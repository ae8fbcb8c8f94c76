#pragma once
#include <string>

#include "platform/midi/MidiConsumerPort.h"

class MidiInputQueue;
class RecordingMidiBackend;

// A consumer of the RecordingMidiBackend: logs its registration and connections; what it
// receives is what the test plays into it (RecordingMidiBackend::Inject), through the same
// parser and ring as a real input's.
class RecordingConsumerPort : public MidiConsumerPort {
public:
  RecordingConsumerPort(RecordingMidiBackend* backend, const char* name, MidiInputQueue* queue);
  ~RecordingConsumerPort() override;

  status_t Register(const BMessage& properties) override;
  void Unregister() override;
  bool IsRegistered() const override { return fRegistered; }
  void PropertiesChanged(const BMessage& properties) override;
  status_t Connect(const MidiProducerInfo& producer) override;
  void Disconnect(const MidiProducerInfo& producer) override;

private:
  friend class RecordingMidiBackend;

  RecordingMidiBackend* fBackend;
  std::string fName;
  MidiInputQueue* fQueue;
  bool fRegistered = false;
};
