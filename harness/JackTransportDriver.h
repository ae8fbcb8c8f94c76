#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/OS.h"

typedef struct _jack_client jack_client_t;

// A JACK client of a test that drives and watches the transport: starts, stops and
// relocates it, can be its timebase master at a fixed tempo (4/4, BBT from the frame), and
// logs the transport as every period saw it. Its callbacks only write into preallocated
// arrays; Cycles() copies what has been logged, from any thread.
class JackTransportDriver {
public:
  struct Cycle {
    uint32 start;   // the period's first frame, absolute
    uint32 frame;   // the transport's frame there
    bool rolling;
    bool bbt;       // a master published bar, beat and tick
    int32 bar, beat;
    double tick, ticksPerBeat, beatsPerMinute, beatsPerBar;
  };

  explicit JackTransportDriver(const char* clientName = "transport", size_t capacity = 1 << 16);
  ~JackTransportDriver();
  JackTransportDriver(const JackTransportDriver&) = delete;
  JackTransportDriver& operator=(const JackTransportDriver&) = delete;

  bool Open();
  void Close();
  // Becomes the timebase master at `beatsPerMinute` (unconditionally).
  bool Lead(double beatsPerMinute);
  void Start();
  void Stop();
  void Locate(uint32 frame);
  uint32 SampleRate() const { return fSampleRate; }
  uint32 BufferSize() const { return fBufferSize; }
  double Tempo() const { return fTempo.load(); }

  std::vector<Cycle> Cycles() const;
  // The transport frame at absolute frame `at`, from the logged periods (false when no
  // rolling period holds it).
  static bool TransportFrameAt(const std::vector<Cycle>& cycles, uint32 period, uint32 at,
                               int64* frame);
  // The logged period holding absolute frame `at`, or null.
  static const Cycle* CycleAt(const std::vector<Cycle>& cycles, uint32 period, uint32 at);

private:
  static int Process(uint32 frames, void* data);

  std::string fClientName;
  jack_client_t* fClient = nullptr;
  uint32 fSampleRate = 0;
  uint32 fBufferSize = 0;
  std::atomic<double> fTempo{120};
  std::unique_ptr<Cycle[]> fCycles;
  size_t fCapacity;
  std::atomic<size_t> fCount{0};
};
