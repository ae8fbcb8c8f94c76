#pragma once
#include <atomic>
#include <string>

#include <jack/types.h>

#include "platform/kernel/OS.h"

class SynthRenderer;

// The built-in synthesizer's own JACK client: two audio outputs, "left" and "right",
// connected to the server's first two playback ports when it opens. Its process callback
// has the renderer render each period in place, told the server's count of the period's
// first frame (jack_last_frame_time, counted without wrapping), so the synthesizer places
// its notes on the frames the MIDI port's client places the same notes on. The latency it
// gives the renderer is the MIDI port's for the server's period (JackProducerPort::
// LatencyFor); a longer period set later lengthens it, as it does the port's.
//
// A client whose server has died is never closed (libjack has cleaned it up itself, and
// closing it again crashes): Close leaves it, and its callback's session is kept for the
// life of the process, inactive.
class JackSynthOutput {
public:
  explicit JackSynthOutput(SynthRenderer* renderer);
  ~JackSynthOutput();
  JackSynthOutput(const JackSynthOutput&) = delete;
  JackSynthOutput& operator=(const JackSynthOutput&) = delete;

  // Opens the client `name` on the running server (never starting one) and activates it.
  bool Open(const std::string& name);
  // Deactivates and closes it; one whose server has gone (ServerGone, or `serverGone`) is
  // left as it is.
  void Close(bool serverGone = false);
  bool ServerGone() const { return fServerGone.load(); }
  uint32 SampleRate() const { return fRate; }
  // When the process callback last ran (monotonic clock, µs), 0 before it has.
  bigtime_t LastPeriod() const { return fLastPeriod.load(std::memory_order_relaxed); }

private:
  struct Session {
    JackSynthOutput* owner = nullptr;
    jack_client_t* client = nullptr;
    jack_port_t* left = nullptr;
    jack_port_t* right = nullptr;
    std::atomic<bool> active{true};
    // The process callback's own: the server's frames, counted without wrapping.
    int64 frameCount = 0;
    jack_nframes_t lastCycleStart = 0;
    bool counting = false;
  };

  static int Process(jack_nframes_t frames, void* data);
  static int BufferSizeChanged(jack_nframes_t frames, void* data);
  static void Shutdown(void* data);
  void Connect();

  SynthRenderer* fRenderer;
  Session* fSession = nullptr;
  uint32 fRate = 0;
  std::atomic<bool> fServerGone{false};
  std::atomic<bigtime_t> fLastPeriod{0};
};
