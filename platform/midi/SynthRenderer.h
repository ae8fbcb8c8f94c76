#pragma once
#include <array>
#include <atomic>

#include "platform/midi/MidiEvent.h"
#include "platform/midi/MidiEventRing.h"
#include "platform/midi/SampleClock.h"

typedef struct _fluid_synth_t fluid_synth_t;
class SynthSampleLoader;

// Renders the built-in synthesizer's sound from the events sent to it, inside the audio
// callback, period by period.
//
// Events arrive through a lock-free ring; each is applied before FluidSynth renders the
// 64-frame block that holds its frame, so it sounds from the start of that block (up to 63
// frames early; FluidSynth starts voices only on its block boundaries). An event's frame is
// its moment plus one constant latency:
//   - on the synthesizer's own JACK client, while media time counts that server's frames
//     (the MIDI port's JACK client feeds it), the frame is exact: the moment's frame plus
//     the latency the MIDI port uses (one period and 3 ms, JackProducerPort::LatencyFor), so
//     a note on the synthesizer sounds in the block of the same note's frame at the port, at
//     every period. FluidSynth's blocks keep one place in the server's count (the frame of
//     the event that ended the last rest, modulo 64): after a jump of the count (an xrun)
//     the renderer skips what it takes to stand on it again;
//   - through another audio output, or while media time counts nothing on that server, the
//     moment is mapped onto the stream's frames by a SampleClock fed with each period's
//     start, and the latency is the first period's length and 3 ms;
//   - offline, the frame is the time since the origin.
//
// A program change waits for the SynthSampleLoader to have its samples in memory (in a
// block of its own, holding back what comes after it), so the callback never loads or frees
// samples. Reverb changes are applied here too. When no voice sounds and the output has been
// silent for a second, the renderer rests: the callback writes silence without calling
// FluidSynth, until an event is due. Before an audio output closes, the callback fades the
// sound out.
//
// Real time: every method the audio callback calls (PlayJack, Play) allocates nothing,
// takes no lock and makes no system call (FluidSynth's reverb region runs on the callback's
// thread: see InlineOpenMp).
class SynthRenderer {
public:
  static constexpr int32 kBlockFrames = 64;

  SynthRenderer(bool realTime, double sampleRate);
  SynthRenderer(const SynthRenderer&) = delete;
  SynthRenderer& operator=(const SynthRenderer&) = delete;

  // Set by whoever loads the synthesizer, before any audio callback runs.
  void SetSynth(fluid_synth_t* synth) { fSynth = synth; }
  // Real time: where program changes get their samples (none: applied as they come).
  void SetSampleLoader(SynthSampleLoader* loader) { fLoader = loader; }
  double SampleRate() const { return fSampleRate.load(); }
  // While no audio callback runs: the rate of the next output. Its stream is mapped anew.
  void SetSampleRate(double rate);

  // Any thread: queues one event (never blocks, never allocates).
  void Send(const MidiEvent& event);
  // Drops the events still waiting (nothing renders them now: they would sound late later).
  void DropWaiting();

  // The synthesizer's JACK client, before its first period: the latency in frames (the MIDI
  // port's, for the server's period). A longer period lengthens it (LengthenJackLatency).
  void SetJackLatency(int32 frames);
  void LengthenJackLatency(int32 frames);
  // Its process callback: renders the period whose first frame is `frame` of the server's
  // frame count (counted without wrapping), and applies the fade.
  void PlayJack(float* left, float* right, int32 frames, int64 frame);
  // Any other audio driver's callback: renders the next `frames` frames of its stream.
  void Play(float* left, float* right, int32 frames);
  // Fades what sounds to nothing over `length` microseconds, when audio is flowing, and
  // waits (a bounded while) until the callback has done it. The sound stays faded out
  // until EndFade, once the audio output has closed.
  void FadeOut(bigtime_t length);
  // Once the output has closed: the next output starts a stream of its own.
  void EndFade();

  // Offline: the moment that sample 0 stands for (by default, the time of the first Render
  // call); events before it sound at once.
  void SetTimeOrigin(bigtime_t when);
  // Offline: renders the next `frames` frames into the two buffers.
  void Render(float* left, float* right, int32 frames);

  uint64 Lost() const { return fEvents.Lost(); }
  uint64 Late() const { return fLate.load(std::memory_order_relaxed); }
  bool Resting() const { return fResting.load(std::memory_order_relaxed); }
  // The constant latency of the real-time path in microseconds (0 before the first period).
  bigtime_t Latency() const { return fLatency.load(std::memory_order_relaxed); }

private:
  static constexpr size_t kRingSize = 16384;
  enum class Stream { kOffline, kJack, kDriver };

  // One period of the stream: its first frame, and how its events' frames are found.
  struct Period {
    int64 frame = 0;
    int32 frames = 0;
    bool exact = false;  // frames of the server media time counts
    int32 rate = 0;
  };

  void RenderPeriod(float* left, float* right, const Period& period, Stream stream);
  // Renders `frames` frames that nothing hears, to stand on a block boundary again.
  void Skip(int32 frames);
  // Applies the events due before the block [from, from + 64) of the stream; false when one
  // (a program change whose samples are not ready) holds back the rest.
  void ApplyDue(const Period& period, int64 from);
  int64 FrameOf(const MidiEvent& event, const Period& period) const;
  // Whether an event is due before the end of the period's next block, and its frame.
  bool WakeFor(const Period& period, int64* due);
  void Apply(const MidiEvent& event);
  void ApplyReverb(int mode);
  void Fade(float* left, float* right, int32 frames);

  const bool fRealTime;
  std::atomic<double> fSampleRate;
  fluid_synth_t* fSynth = nullptr;
  SynthSampleLoader* fLoader = nullptr;
  MidiEventRing<MidiEvent, kRingSize> fEvents;
  std::atomic<bool> fResting{false};  // the callback writes silence until an event is due

  // The audio callback's own state (offline: the renderer's caller's).
  int64 fFrames = 0;              // frames FluidSynth has rendered
  int64 fPlayed = 0;              // another driver's stream: the first frame of its next period
  int64 fQuietFrames = 0;         // frames rendered in a row with no voice and no sound
  SampleClock fClock;             // another driver's stream against media time
  int32 fBase = 0;                // the media time base the stream's frames are mapped in
  int32 fPhase = 0;               // FluidSynth's blocks start on frames of this phase (mod 64)
  double fOrigin = 0;             // offline: the system time that frame 0 stands for
  bool fOriginSet = false;
  std::array<bool, 16> fMuted{};  // channels set to program 128 and above
  float fSkipLeft[kBlockFrames] = {};
  float fSkipRight[kBlockFrames] = {};

  std::atomic<int32> fJackLatency{0};  // frames
  std::atomic<bigtime_t> fLatency{0};  // microseconds
  std::atomic<uint64> fLate{0};

  // A fade before the output closes: frames left to fade (the callback's), and its end.
  std::atomic<int64> fFadeTotal{0};
  int64 fFadeLeft = 0;
  std::atomic<bool> fFaded{false};
  std::atomic<bool> fNewStream{true};  // set between outputs, read by the next callback
};
