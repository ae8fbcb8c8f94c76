#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/MidiEventRing.h"
#include "platform/midi/SampleClock.h"
#include "platform/midi/SynthBackend.h"

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_audio_driver_t fluid_audio_driver_t;

// The built-in General MIDI synthesizer: one embedded FluidSynth.
//
// Events arrive through a lock-free ring and are applied by the renderer, block by block
// (64 frames), each at the block nearest to its moment: in real time that is the event's
// logical time plus one constant latency, mapped onto the audio stream's own frames against
// media time; offline it is the time since the origin. So the built-in sound keeps the
// spacing of the clock's deadlines to within one block: FluidSynth starts voices only on
// its block boundaries, so one block (1.33 ms at 48 kHz) stays the floor.
//
// In real time the renderer is a thread of its own at real-time priority: FluidSynth as
// Debian builds it enters an OpenMP region on every render call, which allocates and makes
// futex calls, so it never renders inside the audio callback. The renderer keeps the
// stream two periods (at least 5 ms) ahead in a lock-free ring of frames; the audio callback only copies
// from it (frames not there in time play as silence and are counted). It wakes once a
// period, just after the callback it expects, and applies reverb and program changes
// itself, off the audio thread. When no voice sounds and the output has been silent for a
// second, it stops rendering and sleeps until the next event; the callback then writes
// silence.
//
// Samples are loaded as programs are chosen (FluidSynth's dynamic sample loading), so only
// the instruments in use are in memory.
//
// Start() returns at once; a loader thread loads the soundfont and opens the audio driver
// (JACK when a server runs, at its sample rate; else PulseAudio, then ALSA). Events sent
// before that are applied once it is done, in order. Without a soundfont or an audio device
// one line goes to stderr and the synthesizer is silent; nothing else changes.
class FluidSynthBackend : public SynthBackend {
public:
  enum class Mode { kRealTime, kOffline };
  static constexpr int32 kBlockFrames = 64;

  explicit FluidSynthBackend(Mode mode = Mode::kRealTime, double offlineSampleRate = 48000.0);
  ~FluidSynthBackend() override;

  void Start() override;
  void Send(const MidiEvent& event) override;
  // Fades out what sounds (kFadeMicroseconds), then closes the audio driver; the soundfont
  // stays loaded, and Start() opens the driver again.
  void Stop() override;
  void AudioServerChanged(bool serverWentAway) override;
  // Closes the audio driver (after a fade) and opens the best one there is now: JACK when a
  // server has appeared, another output when it has gone. Returns at once. True when it
  // began, false while the synthesizer is off or still loading.
  bool ReopenOutput();
  static constexpr bigtime_t kFadeMicroseconds = 30000;

  // Soundfonts to try, in order (before Start). The default list is the system's GM sets.
  void SetSoundFontCandidates(std::vector<std::string> paths);
  static std::vector<std::string> DefaultSoundFonts();

  // Waits until loading is over, found or not; false on timeout.
  bool WaitUntilLoaded(bigtime_t timeout);
  bool HasSoundFont() const;
  std::string SoundFontPath() const;
  double SampleRate() const { return fSampleRate.load(); }
  // The audio driver in use ("jack", "pulseaudio", "alsa"), or "" for none.
  std::string DriverName() const;

  // Offline rendering. The moment that sample 0 stands for (by default, the time of the
  // first Render call); events before it sound at once.
  void SetTimeOrigin(bigtime_t when);
  // Renders the next `frames` frames into the two buffers; waits for loading first.
  // Returns the frames rendered (0 in real-time mode).
  int32 Render(float* left, float* right, int32 frames);

  // Events dropped because the ring was full, and events applied after their moment.
  uint64 Lost() const { return fRing.Lost(); }
  uint64 Late() const { return fLate.load(std::memory_order_relaxed); }
  // Frames the audio callback found missing while the renderer was meant to be ahead.
  uint64 Underruns() const { return fUnderruns.load(std::memory_order_relaxed); }
  // True while the renderer sleeps because nothing sounds.
  bool Resting() const { return fResting.load(std::memory_order_relaxed); }
  // The constant latency of the real-time path in microseconds (0 before the first period).
  bigtime_t Latency() const { return fLatency.load(std::memory_order_relaxed); }

private:
  enum State : int { kIdle, kLoading, kPlaying, kSilent, kStopped };
  static constexpr size_t kRingSize = 16384;
  // The ring of rendered frames, by absolute frame number modulo its size (a multiple of
  // the block size, so a block never wraps).
  static constexpr int64 kAudioFrames = 32768;  // periods up to 8192 frames

  void Load();
  // Opens the best audio output there is now, or says in one line that there is none.
  bool OpenBestDriver();
  bool OpenDriver(uint32 jackRate);
  // Fades out and closes the driver, and forgets the audio stream's clock.
  void CloseDriver();
  void Loaded(bool playing);
  // On a loader thread: opens the best audio output for the loaded synthesizer.
  void OpenOutput();
  void StartRenderer();
  static int AudioCallback(void* data, int len, int nfx, float* fx[], int nout, float* out[]);
  void Play(float* left, float* right, int32 frames);
  void RenderLoop();
  bool ReadPeriod(int64* frame, int64* when, int32* frames, int32* base = nullptr,
                  int64* wall = nullptr) const;
  void Rest(int64 period, int32 frames);
  void WakeRenderer();
  void RenderBlocks(float* left, float* right, int32 frames);
  int64 FrameOf(bigtime_t when) const;
  void Apply(const MidiEvent& event);
  void ApplyReverb(int mode);

  const Mode fMode;
  std::atomic<int> fState{kIdle};
  std::atomic<double> fSampleRate;
  std::vector<std::string> fCandidates;

  std::thread fLoader;
  // Held by whoever starts or joins the loader (Start, Stop, ReopenOutput, Render), briefly
  // but for a whole stop: the sending looper and the JACK watch may both.
  std::mutex fLoaderLock;
  mutable std::mutex fLoadLock;  // guards the fields below and fLoaded, held briefly
  std::condition_variable fLoadedChanged;
  bool fLoaded = false;
  std::string fSoundFont;
  std::string fDriverName;

  fluid_settings_t* fSettings = nullptr;
  fluid_synth_t* fSynth = nullptr;
  fluid_audio_driver_t* fDriver = nullptr;
  // JACK drivers whose server went away: never closed (libjack has cleaned their clients
  // up), kept here for the life of the process.
  std::vector<fluid_audio_driver_t*> fAbandoned;

  MidiEventRing<MidiEvent, kRingSize> fRing;

  // Between the audio callback and the renderer. Frames [fValidFrom, fWritten) hold sound;
  // any other frame plays as silence.
  std::unique_ptr<float[]> fAudioLeft, fAudioRight;
  std::atomic<int64> fWritten{0};
  std::atomic<int64> fValidFrom{0};
  // The latest period the callback played: its first frame, its start in media time, the
  // media time base that time counts in, and its length, published under a sequence count
  // (odd while written).
  std::atomic<uint64> fPeriodSeq{0};
  std::atomic<int64> fPeriodFrame{0};
  std::atomic<int64> fPeriodTime{0};
  std::atomic<int32> fPeriodBase{0};
  std::atomic<int64> fPeriodWall{0};  // the same start on CLOCK_MONOTONIC, for waking
  std::atomic<int32> fPeriodFrames{0};
  std::atomic<bool> fResting{false};  // the renderer sleeps until an event comes
  std::atomic<bool> fQuit{false};
  std::atomic<uint64> fUnderruns{0};
  int64 fPlayed = 0;  // the callback's own: the first frame of its next period
  int fWakeFd = -1;
  std::thread fRenderer;

  // The renderer's own state: touched only by the thread that renders.
  int64 fFrames = 0;              // frames rendered so far (real time: the next frame to render)
  int64 fQuietFrames = 0;         // frames rendered in a row with no voice and no sound
  SampleClock fClock;             // real time: the audio stream's frames against media time
  int32 fBase = 0;                // the media time base fClock maps
  std::atomic<bool> fOnJack{false};  // the audio driver is JACK's
  double fOrigin = 0;             // offline: the system time that frame 0 stands for
  bool fOriginSet = false;
  std::array<bool, 16> fMuted{};  // channels set to program 128 and above
  std::atomic<bigtime_t> fLatency{0};
  std::atomic<uint64> fLate{0};
  // A fade before the driver closes: frames left to fade (the renderer's), and its end.
  std::atomic<int64> fFadeTotal{0};
  int64 fFadeLeft = 0;
  std::atomic<bool> fFaded{false};
  // When the audio callback last ran (system time): a JACK driver whose callback has
  // stopped belongs to a server that has gone.
  std::atomic<bigtime_t> fLastCallback{0};
  std::atomic<bool> fJackServerWentAway{false};
};
