#pragma once
#include <atomic>
#include <string>

#include "platform/app/Message.h"
#include "platform/midi/MidiProducerPort.h"

typedef struct _snd_seq snd_seq_t;
typedef struct snd_seq_event snd_seq_event_t;
class AlsaMidiBackend;

// One local producer as an ALSA sequencer client with one output port that others can
// read from and subscribe to (aconnect, patchbays, PipeWire's bridge).
//
// The client is named after the endpoint without its " output" suffix (the window title),
// the port after the endpoint, as on JACK. Events go to the port's subscribers through a
// queue of the client's own, each scheduled at a real-time stamp: its moment (the sender's
// logical time) plus one constant latency. The kernel delivers them at those times, so the
// spacing of events at the port is the spacing of their moments. Queue time and system time
// are tied together once, when the queue starts.
//
// Sending never blocks: the client is non-blocking, and each event is written straight to
// the kernel; when the client's output pool is full the event is dropped and counted. An
// event whose moment plus latency has already gone leaves at once and is counted as late.
// Unregistering waits until the events already scheduled have left (the client's pool is
// empty again), so the note-offs of an ending instrument reach their consumers before the
// port goes.
class AlsaProducerPort : public MidiProducerPort {
public:
  // From an event's moment to its stamp: room for the sender to be late waking up.
  static constexpr bigtime_t kLatency = 5000;
  // Events the kernel holds for the client at most; beyond that, sends are dropped.
  static constexpr int kOutputPool = 500;

  AlsaProducerPort(AlsaMidiBackend* backend, const char* name);
  ~AlsaProducerPort() override;

  status_t Register(const BMessage& properties) override;
  void Unregister() override;
  bool IsRegistered() const override { return fSeq != nullptr; }
  void PropertiesChanged(const BMessage& properties) override;
  status_t Connect(const MidiConsumerInfo& consumer) override;
  void Disconnect(const MidiConsumerInfo& consumer) override;
  void Send(const MidiEvent& event) override;
  // Real-time messages (clock, start, continue, stop, active sensing, reset) and song
  // position; other bytes are dropped.
  void SendAt(const uint8* bytes, uint8 size, bigtime_t when) override;

  int ClientId() const { return fClientId; }
  int PortId() const { return fPortId; }
  uint64 Lost() const { return fLost.load(std::memory_order_relaxed); }
  uint64 Late() const { return fLate.load(std::memory_order_relaxed); }

  // The sequencer names derived from an endpoint name.
  static std::string ClientNameFor(const char* endpointName);
  static std::string PortNameFor(const char* endpointName);

private:
  void Close();
  void WaitForScheduled();
  // Sends `ev` from the port to its subscribers at `stamp` (system time); never blocks.
  void Schedule(snd_seq_event_t* ev, bigtime_t stamp);

  AlsaMidiBackend* fBackend;
  std::string fName;
  BMessage fProperties;
  snd_seq_t* fSeq = nullptr;
  int fClientId = -1;
  int fPortId = -1;
  int fQueue = -1;
  // The system time (µs) at which the queue's real time was zero.
  bigtime_t fQueueZero = 0;
  // The latest stamp given to any event, and to an event of Send, in system time.
  std::atomic<bigtime_t> fLastStamp{0};
  std::atomic<bigtime_t> fLastEventStamp{0};
  std::atomic<bool> fGone{false};
  std::atomic<uint64> fLost{0};
  std::atomic<uint64> fLate{0};
};
