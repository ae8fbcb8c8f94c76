#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "platform/kernel/OS.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

// A JACK client with one audio input that logs when sounds start: the first frame above a
// threshold after a stretch of silence, with that frame's time on JACK's clock. Its process
// callback only scans the buffer and appends to a preallocated array.
class JackOnsetRecorder {
public:
  struct Onset {
    uint32 frame;
    uint64 time;
  };

  explicit JackOnsetRecorder(size_t capacity = 16384);
  ~JackOnsetRecorder();

  bool Open(const char* clientName);
  void Close();
  // Forgets a client whose server has died without closing it (libjack has cleaned it up
  // itself, and closing it again crashes).
  void Abandon() { fClient = nullptr; }
  std::string PortName() const;
  // Connects the first audio output of the JACK client `client` ("orlo synth") to this
  // recorder's input.
  bool ListenTo(const char* client);

  size_t Count() const { return fCount.load(std::memory_order_acquire); }
  // Frames heard above the sound threshold so far.
  uint64 SoundingFrames() const { return fSounding.load(std::memory_order_relaxed); }
  Onset At(size_t index) const { return fOnsets[index]; }

private:
  static int Process(uint32 frames, void* data);

  jack_client_t* fClient = nullptr;
  jack_port_t* fPort = nullptr;
  std::unique_ptr<Onset[]> fOnsets;
  size_t fCapacity;
  std::atomic<size_t> fCount{0};
  std::atomic<uint64> fSounding{0};
  uint32 fQuietFrames = 0;  // the callback's own
};
