#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/SynthBackend.h"
#include "platform/midi/JackSynthOutput.h"
#include "platform/midi/SynthRenderer.h"
#include "platform/midi/SynthSampleLoader.h"

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_audio_driver_t fluid_audio_driver_t;

// The built-in General MIDI synthesizer: one embedded FluidSynth, which a SynthRenderer
// plays in the audio callback (each event in the 64-frame block of its frame).
//
// Samples are loaded as programs are chosen (FluidSynth's dynamic sample loading), so only
// the instruments in use are in memory; a SynthSampleLoader loads them on a thread of its
// own before the renderer changes to them.
//
// Start() returns at once; a loader thread loads the soundfont and opens the audio output:
// the synthesizer's own JACK client when a server runs (JackSynthOutput, at the server's
// rate), else FluidSynth's PulseAudio, then ALSA driver. Events sent before that are
// applied once it is done, in order. Without a soundfont that plays (SoundFontChoice names
// one that is there but cannot be played, and why) or without an audio device, one line
// goes to stderr and the synthesizer is silent; nothing else changes. The sample rate
// changes only while no output is open, so nothing renders meanwhile.
class FluidSynthBackend : public SynthBackend {
public:
  enum class Mode { kRealTime, kOffline };
  static constexpr int32 kBlockFrames = SynthRenderer::kBlockFrames;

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
  double SampleRate() const { return fRenderer.SampleRate(); }
  // The audio driver in use ("jack", "pulseaudio", "alsa"), or "" for none.
  std::string DriverName() const;

  // Offline rendering. The moment that sample 0 stands for (by default, the time of the
  // first Render call); events before it sound at once.
  void SetTimeOrigin(bigtime_t when);
  // Renders the next `frames` frames into the two buffers; waits for loading first.
  // Returns the frames rendered (0 in real-time mode).
  int32 Render(float* left, float* right, int32 frames);

  // Events dropped because a queue was full, and events applied after their moment.
  uint64 Lost() const { return fRenderer.Lost() + fDropped.load(); }
  uint64 Late() const { return fRenderer.Late(); }
  // True while the renderer sleeps because nothing sounds.
  bool Resting() const { return fRenderer.Resting(); }
  // The constant latency of the real-time path in microseconds (0 before the first period).
  bigtime_t Latency() const { return fRenderer.Latency(); }

private:
  enum State : int { kIdle, kLoading, kPlaying, kSilent, kStopped };

  void Load();
  // Opens the best audio output there is now, or says in one line that there is none.
  bool OpenBestDriver();
  bool OpenDriver(uint32 jackRate);
  // While no output is open: the rate the next one plays at.
  void SetSampleRate(double rate);
  // Fades out and closes the driver.
  void CloseDriver();
  void Loaded(bool playing);
  // On a loader thread: opens the best audio output for the loaded synthesizer.
  void OpenOutput();
  static int AudioCallback(void* data, int len, int nfx, float* fx[], int nout, float* out[]);

  const Mode fMode;
  std::atomic<int> fState{kIdle};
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
  fluid_synth_t* fSynth = nullptr;  // the renderer's
  // Real time: the synthesizer that loaded the soundfont, which the renderer's plays; it
  // never renders (SynthSampleLoader).
  fluid_settings_t* fHolderSettings = nullptr;
  fluid_synth_t* fHolder = nullptr;
  fluid_audio_driver_t* fDriver = nullptr;  // PulseAudio or ALSA
  std::unique_ptr<JackSynthOutput> fJack;

  SynthRenderer fRenderer;
  SynthSampleLoader fSamples;
  std::atomic<uint64> fDropped{0};
  std::atomic<bool> fJackServerWentAway{false};
};
