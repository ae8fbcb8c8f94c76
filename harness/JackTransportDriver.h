#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/OS.h"

typedef struct _jack_client jack_client_t;

// A JACK client of a test that drives and watches the transport: starts, stops and
// relocates it, can be its timebase master (4/4) as masters reckon, and logs the transport
// as every period saw it. As master it goes on from where the position is when its tempo
// changes and reckons afresh from the frame at a jump, and it publishes whole ticks (as
// most masters do) or exact ones; it logs the exact tick either way. Its callbacks only
// write into preallocated arrays; Cycles() copies what has been logged, from any thread.
class JackTransportDriver {
public:
  struct Cycle {
    uint32 start;   // the period's first frame, absolute
    uint32 frame;   // the transport's frame there
    bool rolling;
    bool starting;
    bool bbt;       // a master published bar, beat and tick
    int32 bar, beat;
    double tick, ticksPerBeat, beatsPerMinute, beatsPerBar;
    // As this driver leads: the exact tick, and the position there in beats.
    double exactTick;
    double beats;
  };

  explicit JackTransportDriver(const char* clientName = "transport", size_t capacity = 1 << 16);
  ~JackTransportDriver();
  JackTransportDriver(const JackTransportDriver&) = delete;
  JackTransportDriver& operator=(const JackTransportDriver&) = delete;

  bool Open();
  void Close();
  // Becomes the timebase master at `beatsPerMinute` (unconditionally), publishing whole
  // ticks or exact ones; gives the role up.
  bool Lead(double beatsPerMinute, bool wholeTicks = false);
  void Release();
  // The tempo published from the next period on.
  void SetTempo(double beatsPerMinute) { fTempo = beatsPerMinute; }
  void Start();
  void Stop();
  void Locate(uint32 frame);
  uint32 SampleRate() const { return fSampleRate; }
  uint32 BufferSize() const { return fBufferSize; }
  double Tempo() const { return fTempo.load(); }
  bool WholeTicks() const { return fWholeTicks.load(); }

  std::vector<Cycle> Cycles() const;
  // The transport frame at absolute frame `at`, from the logged periods (false when no
  // rolling period holds it).
  static bool TransportFrameAt(const std::vector<Cycle>& cycles, uint32 period, uint32 at,
                               int64* frame);
  // The logged period holding absolute frame `at`, or null.
  static const Cycle* CycleAt(const std::vector<Cycle>& cycles, uint32 period, uint32 at);
  // Where absolute frame `at` lay by this driver's exact reckoning as master, in beats, and
  // the beats per minute there (false when no rolling period holds it).
  static bool BeatsAt(const std::vector<Cycle>& cycles, uint32 period, uint32 rate, uint32 at,
                      double* beats, double* beatsPerMinute);

  // The timebase callback's work: fills the jack_position_t at `pos`.
  void Reckon(void* pos, int newPosition);

private:
  static int Process(uint32 frames, void* data);

  std::string fClientName;
  jack_client_t* fClient = nullptr;
  uint32 fSampleRate = 0;
  uint32 fBufferSize = 0;
  std::atomic<double> fTempo{120};
  std::atomic<bool> fWholeTicks{false};
  // The timebase callback's own: the position in beats at the frame it last published.
  double fBeats = 0;
  double fBeatsFrame = 0;
  double fBeatsTempo = 0;
  std::unique_ptr<Cycle[]> fCycles;
  size_t fCapacity;
  std::atomic<size_t> fCount{0};
};
