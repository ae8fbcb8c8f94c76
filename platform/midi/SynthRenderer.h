#pragma once
#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/midi/MidiEvent.h"
#include "platform/midi/MidiEventRing.h"
#include "platform/midi/SampleClock.h"
#include "platform/midi/SynthFrameRing.h"

typedef struct _fluid_synth_t fluid_synth_t;

// Renders the built-in synthesizer's sound from the events sent to it.
//
// Events arrive through a lock-free ring and are applied block by block (64 frames), each
// at the block nearest to its moment: in real time that is the event's logical time plus
// one constant latency, mapped onto the audio stream's own frames against media time;
// offline it is the time since the origin. So the sound keeps the spacing of the clock's
// deadlines to within one block: FluidSynth starts voices only on its block boundaries, so
// one block (1.33 ms at 48 kHz) stays the floor.
//
// In real time the renderer is a thread of its own ("synth render", real-time priority):
// FluidSynth as Debian builds it enters an OpenMP region on every render call, which
// allocates and makes futex calls, so it never renders inside the audio callback. It keeps
// the stream two periods (at least 5 ms) ahead in a SynthFrameRing that the audio callback
// only copies from (frames not there in time play as silence and are counted). It wakes
// once a period, just after the callback it expects, and applies reverb and program changes
// itself, off the audio thread. When no voice sounds and the output has been silent for a
// second, it stops rendering and sleeps until the next event; the callback then writes
// silence. Before an audio output closes, the callback fades the sound out.
class SynthRenderer {
public:
  static constexpr int32 kBlockFrames = 64;

  SynthRenderer(bool realTime, double sampleRate);
  ~SynthRenderer();
  SynthRenderer(const SynthRenderer&) = delete;
  SynthRenderer& operator=(const SynthRenderer&) = delete;

  // Set by whoever loads the synthesizer, before rendering starts.
  void SetSynth(fluid_synth_t* synth) { fSynth = synth; }
  double SampleRate() const { return fSampleRate.load(); }
  void SetSampleRate(double rate) { fSampleRate = rate; }
  // Whether the audio output is JACK's.
  void SetOnJack(bool onJack) { fOnJack = onJack; }

  // Real time: starts the thread that renders, once; it runs for the renderer's life,
  // whichever audio output plays it.
  void Start();
  // Ends that thread. The audio callback must have ended first.
  void Quit();

  // Any thread: queues one event (never blocks, never allocates) and wakes a resting renderer.
  void Send(const MidiEvent& event);
  // Drops the events still waiting (nothing renders them now: they would sound late later).
  void DropWaiting();

  // The audio callback (real time): copies what is ready and tells the renderer where the
  // stream is; applies the fade.
  void Play(float* left, float* right, int32 frames);
  // Fades what sounds to nothing over `length` microseconds, when audio is flowing, and
  // waits (a bounded while) until the callback has done it. The sound stays faded out
  // until EndFade, once the audio output has closed.
  void FadeOut(bigtime_t length);
  void EndFade();

  // Offline: the moment that sample 0 stands for (by default, the time of the first Render
  // call); events before it sound at once.
  void SetTimeOrigin(bigtime_t when);
  // Offline: renders the next `frames` frames into the two buffers.
  void Render(float* left, float* right, int32 frames);

  uint64 Lost() const { return fEvents.Lost(); }
  uint64 Late() const { return fLate.load(std::memory_order_relaxed); }
  uint64 Underruns() const { return fOutput != nullptr ? fOutput->Underruns() : 0; }
  bool Resting() const { return fResting.load(std::memory_order_relaxed); }
  bigtime_t Latency() const { return fLatency.load(std::memory_order_relaxed); }

private:
  static constexpr size_t kRingSize = 16384;

  void RenderLoop();
  void Rest(int64 period, int32 frames);
  void Wake();
  void RenderBlocks(float* left, float* right, int32 frames);
  int64 FrameOf(bigtime_t when) const;
  void Apply(const MidiEvent& event);
  void ApplyReverb(int mode);

  const bool fRealTime;
  std::atomic<double> fSampleRate;
  fluid_synth_t* fSynth = nullptr;
  MidiEventRing<MidiEvent, kRingSize> fEvents;
  std::unique_ptr<SynthFrameRing> fOutput;  // real time only
  int fWakeFd = -1;
  std::thread fThread;
  std::atomic<bool> fResting{false};  // the renderer sleeps until an event comes
  std::atomic<bool> fQuit{false};

  // The renderer's own state: touched only by the thread that renders.
  int64 fFrames = 0;              // frames rendered so far (real time: the next frame to render)
  int64 fQuietFrames = 0;         // frames rendered in a row with no voice and no sound
  SampleClock fClock;             // real time: the audio stream's frames against media time
  int32 fBase = 0;                // the media time base fClock maps
  std::atomic<bool> fOnJack{false};
  double fOrigin = 0;             // offline: the system time that frame 0 stands for
  bool fOriginSet = false;
  std::array<bool, 16> fMuted{};  // channels set to program 128 and above
  std::atomic<bigtime_t> fLatency{0};
  std::atomic<uint64> fLate{0};

  // A fade before the output closes: frames left to fade (the callback's), and its end.
  std::atomic<int64> fFadeTotal{0};
  int64 fFadeLeft = 0;
  std::atomic<bool> fFaded{false};
};
