#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app/Message.h"
#include "platform/midi/MidiBackend.h"
#include "harness/midi/MidiRecordLog.h"

// A MIDI service that only logs: install it with MidiBackend::Install(&backend). The test
// decides whether the roster is reachable and which consumers exist; producers' events,
// registrations and connections are logged with the caller's logical time, and the current
// connections and published properties can be read back. One small mutex guards that state.
class RecordingConsumerPort;

class RecordingMidiBackend : public MidiBackend {
public:
  // Logs into `log` when given (to share one log with a RecordingSynth), else its own.
  explicit RecordingMidiBackend(MidiRecordLog* log = nullptr);

  void SetAvailable(bool available);
  // Adds a consumer at the end of the roster's order; returns its id.
  int32 AddConsumer(const std::string& name);
  void RemoveConsumer(int32 id);
  // Adds a producer (another program's output) at the end of the roster's order; returns
  // its id.
  int32 AddProducer(const std::string& name);
  void RemoveProducer(int32 id);
  // Makes every Connect fail with `error` (0 accepts again).
  void RefuseConnections(status_t error);

  // Names of the consumers currently connected, over all producers, in connection order.
  std::vector<std::string> Connections() const;
  // Names of the producers connected to this process's inputs, in connection order.
  std::vector<std::string> InputConnections() const;
  // Plays `size` bytes into the registered input named `consumer`, as one event delivered
  // at media time `when` (and `frame`, -1 for none), from the calling thread: they go
  // through the input's parser and ring as a real port's would. False when no input of
  // that name is registered.
  bool Inject(const std::string& consumer, const uint8* bytes, size_t size, bigtime_t when,
              int64 frame = -1);
  // Names of the endpoints currently registered (outputs and inputs).
  std::vector<std::string> Registered() const;
  // The last properties a producer of that name published; false if none.
  bool PublishedProperties(const std::string& producer, BMessage* properties) const;

  MidiRecordLog& Log() { return *fLog; }

  bool RosterAvailable() override;
  bool NextConsumer(int32 after, MidiConsumerInfo* consumer) override;
  std::unique_ptr<MidiProducerPort> CreateProducer(const char* name) override;
  bool NextProducer(int32 after, MidiProducerInfo* producer) override;
  std::unique_ptr<MidiConsumerPort> CreateConsumer(const char* name,
                                                   MidiInputQueue* queue) override;

private:
  friend class RecordingProducerPort;
  friend class RecordingConsumerPort;

  MidiRecordLog fOwnLog;
  MidiRecordLog* fLog;
  mutable std::mutex fLock;
  bool fAvailable = true;
  int32 fNextId = 1;
  std::map<int32, std::string> fConsumers;
  status_t fRefusal = 0;
  std::vector<std::pair<std::string, std::string>> fConnections;  // producer, consumer
  std::map<int32, std::string> fProducers;
  std::vector<RecordingConsumerPort*> fInputs;
  std::vector<std::pair<std::string, std::string>> fInputConnections;  // consumer, producer
  std::vector<std::string> fRegistered;
  std::map<std::string, BMessage> fPublished;
};
