#include "platform/midi/FluidSynthBackend.h"

#include <alsa/error.h>
#include <fluidsynth.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/kernel/AppIdentity.h"
#include "platform/kernel/MonotonicClock.h"
#include "platform/midi/JackProbe.h"
#include "platform/midi/SoundFontChoice.h"

namespace {

// ALSA reports a missing sound card on stderr by itself; this backend says it in one line.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

FluidSynthBackend::FluidSynthBackend(Mode mode, double offlineSampleRate)
    : fMode(mode), fCandidates(DefaultSoundFonts()),
      fRenderer(mode == Mode::kRealTime, offlineSampleRate > 0 ? offlineSampleRate : 48000.0) {
  if (mode == Mode::kRealTime) fRenderer.SetSampleLoader(&fSamples);
  // FluidSynth reports through its own log; this backend says what matters in one line.
  for (int level = FLUID_PANIC; level <= FLUID_DBG; level++)
    fluid_set_log_function(level, nullptr, nullptr);
}

FluidSynthBackend::~FluidSynthBackend() {
  if (fLoader.joinable()) fLoader.join();
  // The callback ends first, then the sample loader; the renderer's synthesizer gives the
  // soundfont back to the one that holds it.
  if (fDriver != nullptr) delete_fluid_audio_driver(fDriver);
  if (fJack) fJack->Close(fJackServerWentAway.load());
  fSamples.Quit();
  if (fSynth != nullptr && fHolder != nullptr) {
    fluid_sfont_t* font = fluid_synth_get_sfont(fHolder, 0);
    if (font != nullptr) fluid_synth_remove_sfont(fSynth, font);
  }
  if (fSynth != nullptr) delete_fluid_synth(fSynth);
  if (fHolder != nullptr) delete_fluid_synth(fHolder);
  if (fSettings != nullptr) delete_fluid_settings(fSettings);
  if (fHolderSettings != nullptr) delete_fluid_settings(fHolderSettings);
}

std::vector<std::string> FluidSynthBackend::DefaultSoundFonts() {
  return SoundFontChoice::Defaults();
}

void FluidSynthBackend::SetSoundFontCandidates(std::vector<std::string> paths) {
  if (fState.load() == kIdle) fCandidates = std::move(paths);
}

void FluidSynthBackend::Start() {
  std::lock_guard<std::mutex> loader(fLoaderLock);
  int state = kIdle;
  if (fState.compare_exchange_strong(state, kLoading)) {
    fLoader = std::thread([this] { Load(); });
    return;
  }
  // Stopped: the soundfont is loaded; only the audio output opens again.
  state = kStopped;
  if (!fState.compare_exchange_strong(state, kLoading)) return;
  if (fLoader.joinable()) fLoader.join();
  fLoader = std::thread([this] { OpenOutput(); });
}

void FluidSynthBackend::Send(const MidiEvent& event) {
  const int state = fState.load(std::memory_order_acquire);
  if (state == kSilent || state == kStopped) return;
  // A program's samples are brought in off the real-time path before the renderer plays it.
  if (fMode == Mode::kRealTime && event.kind == MidiEvent::kProgramChange && event.data1 <= 127 &&
      event.channel >= 1 && event.channel <= 16 && !fSamples.Request(event.channel, event.data1)) {
    fDropped.fetch_add(1);
    return;
  }
  fRenderer.Send(event);
}

void FluidSynthBackend::Stop() {
  if (fMode != Mode::kRealTime) return;
  std::lock_guard<std::mutex> loader(fLoaderLock);
  if (fLoader.joinable()) fLoader.join();
  const int state = fState.load();
  if (state != kPlaying && state != kSilent) return;
  CloseDriver();
  fState.store(kStopped, std::memory_order_release);
  // Nothing renders now: events still waiting would sound late at the next start.
  fRenderer.DropWaiting();
}

void FluidSynthBackend::CloseDriver() {
  fluid_audio_driver_t* driver;
  std::unique_ptr<JackSynthOutput> jack;
  {
    std::lock_guard<std::mutex> lock(fLoadLock);
    driver = fDriver;
    jack = std::move(fJack);
  }
  if (driver == nullptr && !jack) return;
  // Its server has gone (no period for a while): libjack has cleaned the client up
  // itself, and closing it again would crash, so it is left as it is.
  const bool gone = jack && (jack->ServerGone() || fJackServerWentAway.load() ||
                             MonotonicClock::Now() - jack->LastPeriod() > kFadeMicroseconds + 100000);
  // The callback fades the sound to nothing first, so closing cuts no note off with a click;
  // JACK closes the client between two periods, so the server sees no xrun.
  if (!gone) fRenderer.FadeOut(kFadeMicroseconds);
  if (jack) jack->Close(gone);
  if (driver != nullptr) delete_fluid_audio_driver(driver);
  {
    std::lock_guard<std::mutex> lock(fLoadLock);
    fDriver = nullptr;
    fDriverName.clear();
  }
  fJackServerWentAway.store(false);
  // The next output starts a stream of its own; FluidSynth's voices go on in it.
  fRenderer.EndFade();
}

void FluidSynthBackend::AudioServerChanged(bool serverWentAway) {
  if (serverWentAway) fJackServerWentAway.store(true);
  ReopenOutput();
}

bool FluidSynthBackend::ReopenOutput() {
  if (fMode != Mode::kRealTime) return false;
  std::lock_guard<std::mutex> loader(fLoaderLock);
  int state = fState.load();
  if (state == kIdle || state == kLoading) return false;
  if (fLoader.joinable()) fLoader.join();
  if (!fState.compare_exchange_strong(state, kLoading)) return false;
  fLoader = std::thread([this] {
    CloseDriver();
    OpenOutput();
  });
  return true;
}

namespace {

// Settings both synthesizers share.
fluid_settings_t* NewSettings(double sampleRate) {
  fluid_settings_t* settings = new_fluid_settings();
  if (settings == nullptr) return nullptr;
  fluid_settings_setnum(settings, "synth.sample-rate", sampleRate);
  // Each synthesizer is called by one thread at a time (the renderer's by its audio
  // callback), so it needs no lock of its own.
  fluid_settings_setint(settings, "synth.threadsafe-api", 0);
  fluid_settings_setint(settings, "synth.lock-memory", 0);
  // Samples are loaded when a program that uses them is chosen, and unloaded when no
  // channel uses it any more.
  fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
  // One thread renders: FluidSynth's effects region asks for a team of one (InlineOpenMp).
  fluid_settings_setint(settings, "synth.cpu-cores", 1);
  return settings;
}

}  // namespace

void FluidSynthBackend::Load() {
  uint32 jackRate = 0;
  bool jack = fMode == Mode::kRealTime && JackProbe::ServerRunning(&jackRate);
  if (jack && jackRate > 0) fRenderer.SetSampleRate(double(jackRate));

  fluid_settings_t* settings = NewSettings(fRenderer.SampleRate());
  fluid_synth_t* synth = settings != nullptr ? new_fluid_synth(settings) : nullptr;
  // In real time the soundfont goes into a synthesizer of its own, which never renders and
  // loads the samples of each program before the renderer's plays it.
  fluid_settings_t* holderSettings = nullptr;
  fluid_synth_t* holder = nullptr;
  if (fMode == Mode::kRealTime && synth != nullptr) {
    holderSettings = NewSettings(fRenderer.SampleRate());
    if (holderSettings != nullptr) {
      fluid_settings_setint(holderSettings, "synth.polyphony", 1);
      fluid_settings_setint(holderSettings, "synth.reverb.active", 0);
      fluid_settings_setint(holderSettings, "synth.chorus.active", 0);
      holder = new_fluid_synth(holderSettings);
    }
  }
  const SoundFontChoice choice(holder != nullptr ? holder : synth, fCandidates);
  if (!choice.Report().empty())
    fprintf(stderr, "%s: %s\n", AppIdentity::Current().name, choice.Report().c_str());
  const std::string found = choice.Path();
  if (!found.empty() && holder != nullptr) {
    fluid_synth_add_sfont(synth, fluid_synth_get_sfont(holder, 0));
    fSamples.Attach(holder, synth);
    fSamples.Start();
  }

  {
    std::lock_guard<std::mutex> lock(fLoadLock);
    fSettings = settings;
    fHolderSettings = holderSettings;
    fHolder = holder;
    fSynth = found.empty() ? nullptr : synth;
    fRenderer.SetSynth(fSynth);
    if (found.empty() && synth != nullptr) delete_fluid_synth(synth);
    fSoundFont = found;
  }

  bool playing = !found.empty();
  if (playing && fMode == Mode::kRealTime && !OpenDriver(jack ? jackRate : 0)) {
    fprintf(stderr, "%s: no audio output found (tried %s); the synthesizer plays silently\n",
            AppIdentity::Current().name, jack ? "jack, pulseaudio, alsa" : "pulseaudio, alsa");
    playing = false;
  }
  Loaded(playing);
}

void FluidSynthBackend::SetSampleRate(double rate) {
  if (rate == fRenderer.SampleRate()) return;
  fRenderer.SetSampleRate(rate);
  // The settings give the rate to FluidSynth's own audio drivers.
  fluid_settings_setnum(fSettings, "synth.sample-rate", rate);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  fluid_synth_set_sample_rate(fSynth, float(rate));
#pragma GCC diagnostic pop
}

bool FluidSynthBackend::OpenBestDriver() {
  uint32 jackRate = 0;
  const bool jack = JackProbe::ServerRunning(&jackRate) && jackRate > 0;
  // No output is open here (the loader threads open one only after the last has closed),
  // so nothing renders while the rate changes.
  if (jack) SetSampleRate(double(jackRate));
  if (OpenDriver(jack ? jackRate : 0)) return true;
  fprintf(stderr, "%s: no audio output found (tried %s); the synthesizer plays silently\n",
          AppIdentity::Current().name, jack ? "jack, pulseaudio, alsa" : "pulseaudio, alsa");
  return false;
}

void FluidSynthBackend::OpenOutput() {
  bool playing = false;
  {
    std::lock_guard<std::mutex> lock(fLoadLock);
    playing = fSynth != nullptr;
  }
  if (playing) playing = OpenBestDriver();
  fState.store(playing ? kPlaying : kSilent, std::memory_order_release);
}

void FluidSynthBackend::Loaded(bool playing) {
  // Offline, rendering drains the ring even without a soundfont.
  fState.store(playing || fMode == Mode::kOffline ? kPlaying : kSilent, std::memory_order_release);

  std::lock_guard<std::mutex> lock(fLoadLock);
  fLoaded = true;
  fLoadedChanged.notify_all();
}

bool FluidSynthBackend::OpenDriver(uint32 jackRate) {
  if (jackRate > 0) {
    auto jack = std::make_unique<JackSynthOutput>(&fRenderer);
    if (jack->Open(std::string(AppIdentity::Current().name) + " synth")) {
      std::lock_guard<std::mutex> lock(fLoadLock);
      fJack = std::move(jack);
      fDriverName = "jack";
      return true;
    }
  }
  snd_lib_error_set_handler(QuietAlsa);
  for (const char* name : {"pulseaudio", "alsa"}) {
    fluid_settings_setstr(fSettings, "audio.driver", name);
    fluid_audio_driver_t* driver = new_fluid_audio_driver2(fSettings, AudioCallback, this);
    if (driver != nullptr) {
      std::lock_guard<std::mutex> lock(fLoadLock);
      fDriver = driver;
      fDriverName = name;
      return true;
    }
  }
  return false;
}

bool FluidSynthBackend::WaitUntilLoaded(bigtime_t timeout) {
  std::unique_lock<std::mutex> lock(fLoadLock);
  return fLoadedChanged.wait_for(lock, std::chrono::microseconds(timeout),
                                 [this] { return fLoaded; });
}

bool FluidSynthBackend::HasSoundFont() const {
  std::lock_guard<std::mutex> lock(fLoadLock);
  return !fSoundFont.empty();
}

std::string FluidSynthBackend::SoundFontPath() const {
  std::lock_guard<std::mutex> lock(fLoadLock);
  return fSoundFont;
}

std::string FluidSynthBackend::DriverName() const {
  std::lock_guard<std::mutex> lock(fLoadLock);
  return fDriverName;
}

void FluidSynthBackend::SetTimeOrigin(bigtime_t when) {
  fRenderer.SetTimeOrigin(when);
}

int32 FluidSynthBackend::Render(float* left, float* right, int32 frames) {
  if (fMode != Mode::kOffline || left == nullptr || right == nullptr || frames <= 0) return 0;
  if (fState.load() == kIdle) Start();
  WaitUntilLoaded(60'000'000);
  // Offline the loader's work is done once loading is: the thread is joined here rather
  // than by a destructor that a backend kept for the whole process never runs.
  {
    std::lock_guard<std::mutex> loader(fLoaderLock);
    if (fLoader.joinable() && fState.load() != kLoading) fLoader.join();
  }
  fRenderer.Render(left, right, frames);
  return frames;
}

int FluidSynthBackend::AudioCallback(void* data, int len, int nfx, float* fx[], int nout,
                                     float* out[]) {
  auto* self = static_cast<FluidSynthBackend*>(data);
  for (int i = 0; i < nfx; i++)
    if (fx[i] != nullptr) memset(fx[i], 0, sizeof(float) * size_t(len));
  for (int i = 2; i < nout; i++)
    if (out[i] != nullptr) memset(out[i], 0, sizeof(float) * size_t(len));
  if (len <= 0 || nout < 2 || out[0] == nullptr || out[1] == nullptr) return FLUID_OK;
  self->fRenderer.Play(out[0], out[1], len);
  return FLUID_OK;
}
