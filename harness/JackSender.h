#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "platform/kernel/OS.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

// A JACK client with one MIDI output port that writes events at the absolute frames the
// test chooses, byte for byte (a truncated or crowded event as gladly as a proper one),
// or floods numbered note-ons. Its process callback only reads a preallocated array the
// test fills in order (one writer, the callback the reader), and allocates nothing.
class JackSender {
public:
  static constexpr size_t kMaxBytes = 64;

  explicit JackSender(const char* clientName = "sender", size_t capacity = 4096);
  ~JackSender();
  JackSender(const JackSender&) = delete;
  JackSender& operator=(const JackSender&) = delete;

  // Opens the client and its output port "out" on the default server; false if none runs.
  bool Open();
  void Close();
  // Forgets a client whose server has died without closing it.
  void Abandon() { fClient = nullptr; }

  // The output port's full name ("sender:out").
  std::string PortName() const;
  uint32 SampleRate() const { return fSampleRate; }
  uint32 BufferSize() const { return fBufferSize; }
  // The server's frame now (JACK's estimate, for choosing frames a little ahead).
  uint32 FrameNow() const;

  // Queues `size` bytes (1 to kMaxBytes) as one event at absolute frame `frame`, after the
  // frames queued before; false when the array is full or the event too long. A frame
  // that has gone when its period comes is written at the period's start and counted late.
  bool Send(uint32 frame, const uint8* bytes, size_t size);
  // From the next period on, `perPeriod` numbered note-ons a period, spread evenly over it,
  // until `total` have gone (FloodNumber tells each one's bytes).
  void Flood(uint32 total, uint32 perPeriod);
  static void FloodNumber(uint32 n, uint8 bytes[3]);
  static uint32 NumberOfFlood(const uint8 bytes[3]);

  // Events written into the port, those JACK refused (a full port buffer), those late.
  uint64 Written() const { return fWritten.load(std::memory_order_acquire); }
  uint64 Refused() const { return fRefused.load(std::memory_order_acquire); }
  uint64 Late() const { return fLate.load(std::memory_order_acquire); }
  // Xruns the server has reported (cycles in which some client, the receiver perhaps, was
  // late: what it was sent then may be lost).
  uint64 Xruns() const { return fXruns.load(std::memory_order_acquire); }
  // Waits until `count` events have been written; false after `timeout` microseconds.
  bool WaitForWritten(uint64 count, bigtime_t timeout) const;

private:
  struct Event {
    uint32 frame;
    uint32 size;
    uint8 bytes[kMaxBytes];
  };

  static int Process(uint32 frames, void* data);
  static int Xrun(void* data);

  std::string fClientName;
  jack_client_t* fClient = nullptr;
  jack_port_t* fPort = nullptr;
  uint32 fSampleRate = 0;
  uint32 fBufferSize = 0;
  std::unique_ptr<Event[]> fEvents;
  size_t fCapacity;
  std::atomic<size_t> fQueued{0};  // the test's
  size_t fNext = 0;                // the callback's
  std::atomic<uint32> fFloodTotal{0};
  std::atomic<uint32> fFloodPerPeriod{0};
  uint32 fFloodSent = 0;  // the callback's
  std::atomic<uint64> fWritten{0};
  std::atomic<uint64> fRefused{0};
  std::atomic<uint64> fLate{0};
  std::atomic<uint64> fXruns{0};
};
