#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/OS.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

// A JACK client with one MIDI input port that logs every event it receives with the
// absolute frame it arrived at. Its process callback only appends to a preallocated array;
// Events() copies what has arrived, from any thread.
class JackRecorder {
public:
  struct Event {
    uint32 frame;  // absolute frame time at the port
    uint64 time;   // the same moment on JACK's clock, in microseconds
    uint8 size;
    uint8 bytes[3];
  };

  explicit JackRecorder(const char* clientName = "recorder", size_t capacity = 65536);
  ~JackRecorder();
  JackRecorder(const JackRecorder&) = delete;
  JackRecorder& operator=(const JackRecorder&) = delete;

  // Opens the client and its input port "in" on the default server; false if none runs.
  bool Open();
  void Close();
  // Forgets a client whose server has died without closing it (libjack has cleaned it up
  // itself, and closing it again crashes).
  void Abandon() { fClient = nullptr; }

  // The input port's full name ("recorder:in").
  std::string PortName() const;
  uint32 SampleRate() const { return fSampleRate; }
  uint32 BufferSize() const { return fBufferSize; }

  // Frames of the server that this client's callback did not run for, from..to (an xrun
  // skipped its cycles there): what a port sent on them never reached this one.
  struct Gap {
    uint32 from, to;
  };

  std::vector<Event> Events() const;
  // The gaps so far, in order; past the room for them, one more from the last one kept on.
  std::vector<Gap> Gaps() const;
  size_t Count() const { return fCount.load(std::memory_order_acquire); }
  // Events that did not fit into the array.
  uint64 Overflow() const { return fOverflow.load(); }
  // Xruns the server has reported to this client.
  uint64 Xruns() const { return fXruns.load(); }
  // Waits until `count` events have arrived; false after `timeout` microseconds.
  bool WaitFor(size_t count, bigtime_t timeout) const;

private:
  static int Process(uint32 frames, void* data);
  static int Xrun(void* data);

  std::string fClientName;
  jack_client_t* fClient = nullptr;
  jack_port_t* fPort = nullptr;
  uint32 fSampleRate = 0;
  uint32 fBufferSize = 0;
  std::unique_ptr<Event[]> fEvents;
  size_t fCapacity;
  std::atomic<size_t> fCount{0};
  std::atomic<uint64> fOverflow{0};
  std::atomic<uint64> fXruns{0};
  static constexpr size_t kGapRoom = 4096;
  std::unique_ptr<Gap[]> fGaps;
  std::atomic<size_t> fGapCount{0};
  std::atomic<bool> fGapsOverflowed{false};
  bool fCounting = false;  // the callback's own: fNextStart holds where the next cycle begins
  uint32 fNextStart = 0;
};
