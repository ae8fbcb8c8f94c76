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
class RecordingMidiBackend : public MidiBackend {
public:
  // Logs into `log` when given (to share one log with a RecordingSynth), else its own.
  explicit RecordingMidiBackend(MidiRecordLog* log = nullptr);

  void SetAvailable(bool available);
  // Adds a consumer at the end of the roster's order; returns its id.
  int32 AddConsumer(const std::string& name);
  void RemoveConsumer(int32 id);
  // Makes every Connect fail with `error` (0 accepts again).
  void RefuseConnections(status_t error);

  // Names of the consumers currently connected, over all producers, in connection order.
  std::vector<std::string> Connections() const;
  // Names of the producers currently registered.
  std::vector<std::string> Registered() const;
  // The last properties a producer of that name published; false if none.
  bool PublishedProperties(const std::string& producer, BMessage* properties) const;

  MidiRecordLog& Log() { return *fLog; }

  bool RosterAvailable() override;
  bool NextConsumer(int32 after, MidiConsumerInfo* consumer) override;
  std::unique_ptr<MidiProducerPort> CreateProducer(const char* name) override;

private:
  friend class RecordingProducerPort;

  MidiRecordLog fOwnLog;
  MidiRecordLog* fLog;
  mutable std::mutex fLock;
  bool fAvailable = true;
  int32 fNextId = 1;
  std::map<int32, std::string> fConsumers;
  status_t fRefusal = 0;
  std::vector<std::pair<std::string, std::string>> fConnections;  // producer, consumer
  std::vector<std::string> fRegistered;
  std::map<std::string, BMessage> fPublished;
};
