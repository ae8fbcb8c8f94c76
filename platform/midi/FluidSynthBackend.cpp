#include "platform/midi/FluidSynthBackend.h"

#include <alsa/error.h>
#include <fluidsynth.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/kernel/AppIdentity.h"
#include "platform/kernel/MediaTimeSource.h"
#include "platform/kernel/MonotonicClock.h"
#include "platform/midi/JackProbe.h"

namespace {

// Reverb settings for the modes 2..6 ("None", mode 1, turns the reverb off): from a small
// bright room to a huge room with a dark, long tail.
struct ReverbSetting {
  double roomsize, damp, width, level;
};
constexpr ReverbSetting kReverbs[] = {
    {0.20, 0.60, 0.30, 0.35},  // Closet
    {0.45, 0.40, 0.60, 0.45},  // Garage
    {0.70, 0.30, 0.80, 0.55},  // Ballroom
    {0.85, 0.25, 1.00, 0.65},  // Cavern
    {0.98, 0.90, 1.00, 0.80},  // Dungeon
};

bool Readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// Output below this level, with no voice sounding, is silence (about -100 dB).
constexpr float kSilence = 1e-5f;
// The renderer rests after this long of silence.
constexpr double kRestSeconds = 1.0;

// The renderer keeps at least two periods and at least this long ready ahead of the
// callback: short periods leave too little room for its wake-ups otherwise.
constexpr double kMinAheadSeconds = 0.005;

// Rounds a frame number up to a whole block.
int64 BlockAligned(int64 frame, int32 block) { return (frame + block - 1) / block * block; }

// ALSA reports a missing sound card on stderr by itself; this backend says it in one line.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

FluidSynthBackend::FluidSynthBackend(Mode mode, double offlineSampleRate)
    : fMode(mode), fSampleRate(offlineSampleRate > 0 ? offlineSampleRate : 48000.0),
      fCandidates(DefaultSoundFonts()) {
  if (fMode == Mode::kRealTime) {
    fAudioLeft.reset(new float[size_t(kAudioFrames)]());
    fAudioRight.reset(new float[size_t(kAudioFrames)]());
    fWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  // No frame holds sound until the renderer has started.
  fValidFrom.store(INT64_MAX, std::memory_order_relaxed);
  // FluidSynth reports through its own log; this backend says what matters in one line.
  for (int level = FLUID_PANIC; level <= FLUID_DBG; level++)
    fluid_set_log_function(level, nullptr, nullptr);
}

FluidSynthBackend::~FluidSynthBackend() {
  if (fLoader.joinable()) fLoader.join();
  // The callback ends first, then the renderer.
  if (fDriver != nullptr) delete_fluid_audio_driver(fDriver);
  fQuit.store(true);
  WakeRenderer();
  if (fRenderer.joinable()) fRenderer.join();
  if (fWakeFd >= 0) close(fWakeFd);
  if (fSynth != nullptr) delete_fluid_synth(fSynth);
  if (fSettings != nullptr) delete_fluid_settings(fSettings);
}

std::vector<std::string> FluidSynthBackend::DefaultSoundFonts() {
  return {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
          "/usr/share/sounds/sf2/TimGM6mb.sf2"};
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
  // Tagged with the base its moment was told in, so that the renderer does not read a
  // moment of a replaced frame counter as one of the counter it now maps.
  MidiEvent tagged = event;
  tagged.base = MediaTimeSource::Current()->Base();
  fRing.Push(tagged);
  // A resting renderer is woken (a write that never blocks); one that is rendering finds
  // the event at its next period.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (fResting.load(std::memory_order_relaxed)) WakeRenderer();
}

void FluidSynthBackend::WakeRenderer() {
  if (fWakeFd < 0) return;
  uint64 one = 1;
  ssize_t written = write(fWakeFd, &one, sizeof one);
  (void)written;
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
  MidiEvent stale;
  while (fRing.Peek(&stale)) fRing.Pop();
}

void FluidSynthBackend::CloseDriver() {
  fluid_audio_driver_t* driver;
  {
    std::lock_guard<std::mutex> lock(fLoadLock);
    driver = fDriver;
  }
  if (driver == nullptr) return;
  bool abandon = false;
  {
    std::lock_guard<std::mutex> lock(fLoadLock);
    // Its server has gone (no period for a while): libjack has cleaned the client up
    // itself, and closing it again would crash, so it is left as it is.
    abandon = fDriverName == "jack" &&
              (fJackServerWentAway.load() ||
               MonotonicClock::Now() - fLastCallback.load() > kFadeMicroseconds + 100000);
  }
  if (!abandon && fLatency.load() != 0) {
    // Audio is flowing (the first period has set the latency). The callback fades the
    // sound to nothing first, so closing cuts no note off with a click; JACK closes the client between two periods, so the server sees no xrun.
    fFaded.store(false);
    fFadeTotal.store(std::max<int64>(1, int64(fSampleRate.load() * kFadeMicroseconds / 1e6)));
    const bigtime_t giveUp = MonotonicClock::Now() + 10 * kFadeMicroseconds + 200000;
    while (!fFaded.load() && MonotonicClock::Now() < giveUp) {
      timespec span{0, 1000000};
      nanosleep(&span, nullptr);
    }
  }
  if (!abandon) delete_fluid_audio_driver(driver);
  {
    std::lock_guard<std::mutex> lock(fLoadLock);
    if (abandon) fAbandoned.push_back(driver);
    fDriver = nullptr;
    fDriverName.clear();
  }
  fJackServerWentAway.store(false);
  fFadeTotal.store(0);
  fFadeLeft = 0;
  // The renderer keeps its own clock and latency: the callback's frame count goes on
  // across outputs, so it follows the next output from where this one ended.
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

void FluidSynthBackend::Load() {
  uint32 jackRate = 0;
  bool jack = fMode == Mode::kRealTime && JackProbe::ServerRunning(&jackRate);
  if (jack && jackRate > 0) fSampleRate = double(jackRate);

  fluid_settings_t* settings = new_fluid_settings();
  fluid_synth_t* synth = nullptr;
  std::string found;
  if (settings != nullptr) {
    fluid_settings_setnum(settings, "synth.sample-rate", fSampleRate.load());
    // Only the renderer calls the synthesizer, so it needs no lock of its own.
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    // Samples are loaded when a program that uses them is chosen, and unloaded when no
    // channel uses it any more.
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    synth = new_fluid_synth(settings);
  }
  if (synth != nullptr) {
    for (const std::string& path : fCandidates) {
      if (Readable(path) && fluid_synth_sfload(synth, path.c_str(), 1) != FLUID_FAILED) {
        found = path;
        break;
      }
    }
  }
  if (found.empty()) {
    std::string tried;
    for (const std::string& path : fCandidates) tried += (tried.empty() ? "" : ", ") + path;
    fprintf(stderr, "%s: no General MIDI soundfont found (tried %s); the synthesizer is silent\n",
            AppIdentity::Current().name, tried.empty() ? "nothing" : tried.c_str());
  }

  {
    std::lock_guard<std::mutex> lock(fLoadLock);
    fSettings = settings;
    fSynth = found.empty() ? nullptr : synth;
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

bool FluidSynthBackend::OpenBestDriver() {
  uint32 jackRate = 0;
  const bool jack = JackProbe::ServerRunning(&jackRate) && jackRate > 0;
  if (jack && double(jackRate) != fSampleRate.load()) {
    fSampleRate = double(jackRate);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    fluid_synth_set_sample_rate(fSynth, float(jackRate));
#pragma GCC diagnostic pop
  }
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
  // A synthesizer that found no output when it loaded has no renderer yet.
  if (playing) StartRenderer();
  fState.store(playing ? kPlaying : kSilent, std::memory_order_release);
}

void FluidSynthBackend::StartRenderer() {
  // The renderer runs for the rest of the backend's life, whichever audio output plays it;
  // it starts with the first output that opens (only the loader threads, one at a time,
  // come here).
  if (fMode == Mode::kRealTime && !fRenderer.joinable())
    fRenderer = std::thread([this] { RenderLoop(); });
}

void FluidSynthBackend::Loaded(bool playing) {
  if (playing) StartRenderer();
  // Offline, rendering drains the ring even without a soundfont.
  fState.store(playing || fMode == Mode::kOffline ? kPlaying : kSilent, std::memory_order_release);

  std::lock_guard<std::mutex> lock(fLoadLock);
  fLoaded = true;
  fLoadedChanged.notify_all();
}

bool FluidSynthBackend::OpenDriver(uint32 jackRate) {
  std::vector<const char*> drivers;
  if (jackRate > 0) drivers.push_back("jack");
  drivers.push_back("pulseaudio");
  drivers.push_back("alsa");
  snd_lib_error_set_handler(QuietAlsa);
  for (const char* name : drivers) {
    fluid_settings_setstr(fSettings, "audio.driver", name);
    if (strcmp(name, "jack") == 0) {
      const std::string client = std::string(AppIdentity::Current().name) + " synth";
      fluid_settings_setstr(fSettings, "audio.jack.id", client.c_str());
      fluid_settings_setint(fSettings, "audio.jack.autoconnect", 1);
    }
    fluid_audio_driver_t* driver = new_fluid_audio_driver2(fSettings, AudioCallback, this);
    if (driver != nullptr) {
      std::lock_guard<std::mutex> lock(fLoadLock);
      fDriver = driver;
      fDriverName = name;
      fOnJack = strcmp(name, "jack") == 0;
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
  fOrigin = double(when);
  fOriginSet = true;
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
  if (!fOriginSet) SetTimeOrigin(media_time());
  RenderBlocks(left, right, frames);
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
  self->fLastCallback.store(MonotonicClock::Now(), std::memory_order_relaxed);
  self->Play(out[0], out[1], len);

  // Closing: the gain falls to nothing over the fade, and stays there.
  const int64 total = self->fFadeTotal.load(std::memory_order_relaxed);
  if (total > 0) {
    if (self->fFadeLeft == 0 && !self->fFaded.load(std::memory_order_relaxed))
      self->fFadeLeft = total;
    for (int i = 0; i < len; i++) {
      const float gain = float(self->fFadeLeft) / float(total);
      out[0][i] *= gain;
      out[1][i] *= gain;
      if (self->fFadeLeft > 0) self->fFadeLeft--;
    }
    if (self->fFadeLeft == 0) self->fFaded.store(true, std::memory_order_release);
  }
  return FLUID_OK;
}

// The audio callback: copies what the renderer has ready and tells it where the stream is.
// Touches nothing but atomics and the two rings: no lock, no allocation, no system call.
void FluidSynthBackend::Play(float* left, float* right, int32 frames) {
  const uint64 seq = fPeriodSeq.load(std::memory_order_relaxed);
  fPeriodSeq.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  int32 base;
  const bigtime_t now = media_time(&base);
  fPeriodFrame.store(fPlayed, std::memory_order_relaxed);
  fPeriodTime.store(now, std::memory_order_relaxed);
  fPeriodBase.store(base, std::memory_order_relaxed);
  fPeriodWall.store(MonotonicClock::Now(), std::memory_order_relaxed);
  fPeriodFrames.store(frames, std::memory_order_relaxed);
  fPeriodSeq.store(seq + 2, std::memory_order_release);

  const int64 written = fWritten.load(std::memory_order_acquire);
  const int64 from = fValidFrom.load(std::memory_order_acquire);
  const bool resting = fResting.load(std::memory_order_relaxed);
  uint64 missing = 0;
  for (int32 i = 0; i < frames; i++) {
    const int64 frame = fPlayed + i;
    if (frame >= from && frame < written) {
      const size_t slot = size_t(frame % kAudioFrames);
      left[i] = fAudioLeft[slot];
      right[i] = fAudioRight[slot];
    } else {
      left[i] = 0;
      right[i] = 0;
      if (frame >= from && !resting) missing++;
    }
  }
  if (missing > 0) fUnderruns.fetch_add(missing, std::memory_order_relaxed);
  fPlayed += frames;
}

bool FluidSynthBackend::ReadPeriod(int64* frame, int64* when, int32* frames, int32* base,
                                   int64* wall) const {
  for (int tries = 0; tries < 100; tries++) {
    const uint64 before = fPeriodSeq.load(std::memory_order_acquire);
    if (before == 0) return false;
    if (before & 1) continue;
    *frame = fPeriodFrame.load(std::memory_order_relaxed);
    *when = fPeriodTime.load(std::memory_order_relaxed);
    *frames = fPeriodFrames.load(std::memory_order_relaxed);
    if (base != nullptr) *base = fPeriodBase.load(std::memory_order_relaxed);
    if (wall != nullptr) *wall = fPeriodWall.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (fPeriodSeq.load(std::memory_order_relaxed) == before) return true;
  }
  return false;
}

// The renderer: keeps the frames of the next two periods (and at least 5 ms) ready, waking
// just after each period starts.
void FluidSynthBackend::RenderLoop() {
  pthread_setname_np(pthread_self(), "synth render");
  set_thread_priority(B_REAL_TIME_PRIORITY);
  const double rate = fSampleRate.load(std::memory_order_relaxed);
  fClock.SetSampleRate(rate);
  int64 seen = -1;
  while (!fQuit.load(std::memory_order_relaxed)) {
    int64 period, when, wall;
    int32 frames, base;
    if (!ReadPeriod(&period, &when, &frames, &base, &wall) || frames <= 0 ||
        4 * int64(frames) > kAudioFrames) {
      MonotonicClock::SleepUntil(MonotonicClock::Now() + 1000);
      continue;
    }
    if (base != fBase) {
      // Media time moved to another frame counter: map onto it afresh.
      fClock = SampleClock(rate);
      fBase = base;
    }
    // Playing through the server whose frames media time counts, there is no rate
    // difference to follow.
    fClock.SetFollowsLaterStream(!fOnJack.load(std::memory_order_relaxed) ||
                                 MediaTimeSource::Current()->Rate() == 0);
    const int64 ahead = std::max(2 * int64(frames), BlockAligned(int64(kMinAheadSeconds * rate), kBlockFrames));
    if (period != seen) {
      if (seen < 0 && fLatency.load(std::memory_order_relaxed) == 0) {
        // One constant latency, fixed by the first period: the frames rendered ahead, the
        // period being played, and a margin for the sender's wake-up.
        fLatency.store(bigtime_t(double(ahead + frames) * 1e6 / rate) + 2000,
                       std::memory_order_relaxed);
      }
      fClock.PeriodStarts(period, double(when));
      seen = period;
    }
    // Just starting: the stream begins with the period after the next one. Fallen behind
    // the callback: go on from the first period not yet begun (the frames missed were
    // counted). What lies before plays as silence.
    if (fFrames == 0 || fFrames < period + frames) {
      fFrames = BlockAligned(period + (fFrames == 0 ? 2 : 1) * int64(frames), kBlockFrames);
      fValidFrom.store(fFrames, std::memory_order_release);
      fWritten.store(fFrames, std::memory_order_release);
    }
    const int64 wanted = period + ahead;
    while (fFrames < wanted) {
      const size_t slot = size_t(fFrames % kAudioFrames);
      RenderBlocks(&fAudioLeft[slot], &fAudioRight[slot], kBlockFrames);
      fWritten.store(fFrames, std::memory_order_release);
    }
    if (fQuietFrames >= int64(kRestSeconds * rate)) {
      Rest(period, frames);
      seen = -1;
      continue;
    }
    // Just after the next period should have begun.
    bigtime_t next = wall + bigtime_t(double(frames) * 1e6 / rate) + 300;
    const bigtime_t now = MonotonicClock::Now();
    if (next <= now) next = now + 500;
    MonotonicClock::SleepUntil(next);
  }
}

// Nothing sounds: sleep until an event comes, then go on from the period then playing.
void FluidSynthBackend::Rest(int64 period, int32 frames) {
  fResting.store(true, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  MidiEvent event;
  while (!fRing.Peek(&event) && !fQuit.load(std::memory_order_relaxed)) {
    pollfd fd{fWakeFd, POLLIN, 0};
    poll(&fd, 1, 200);
    uint64 count;
    ssize_t got = read(fWakeFd, &count, sizeof count);
    (void)got;
  }
  // Frames up to the period after the one now playing stay silent, counted as nothing.
  int64 playing = period, when = 0;
  int32 length = frames;
  ReadPeriod(&playing, &when, &length);
  fFrames = BlockAligned(playing + 2 * int64(length), kBlockFrames);
  fValidFrom.store(fFrames, std::memory_order_release);
  fWritten.store(fFrames, std::memory_order_release);
  fQuietFrames = 0;
  fResting.store(false, std::memory_order_release);
}

int64 FluidSynthBackend::FrameOf(bigtime_t when) const {
  if (fMode == Mode::kOffline) {
    const double rate = fSampleRate.load(std::memory_order_relaxed);
    return int64(std::llround((double(when) - fOrigin) * rate / 1e6));
  }
  return fClock.FrameOf(double(when) + double(fLatency.load(std::memory_order_relaxed)));
}

void FluidSynthBackend::RenderBlocks(float* left, float* right, int32 frames) {
  for (int32 done = 0; done < frames;) {
    const int32 count = frames - done < kBlockFrames ? frames - done : kBlockFrames;
    // An event is applied before the block whose middle is nearest to its frame.
    const int64 deadline = fFrames + count / 2;
    const bool realTime = fMode == Mode::kRealTime;
    MidiEvent event;
    while (fRing.Peek(&event)) {
      // Told in a base the renderer has not met yet: it maps that base from its next period.
      if (realTime && event.base > fBase) break;
      int64 frame = FrameOf(event.when);
      // A moment of a media time base that has since been replaced (sent while a server
      // went or came) is applied now, as late: read against the new frame counter it could
      // lie anywhere, and one held back would hold back every event behind it. So is a
      // moment further ahead than anything sent "at once" can be.
      const bool gone = realTime && event.base < fBase;
      const bool stale = gone || (realTime && frame >= fFrames + int64(fSampleRate.load()));
      if (frame >= deadline && !stale) break;
      if (stale || frame < fFrames - kBlockFrames / 2) fLate.fetch_add(1, std::memory_order_relaxed);
      fRing.Pop();
      // A note due on a frame counter that has gone would sound out of time now (notes sent
      // while the server was away would all sound at once); what it ends or sets still is
      // applied.
      if (gone && event.kind == MidiEvent::kNoteOn) continue;
      Apply(event);
    }
    if (fSynth != nullptr) {
      fluid_synth_write_float(fSynth, count, left, done, 1, right, done, 1);
      float peak = 0;
      for (int32 i = done; i < done + count; i++) {
        peak = std::max(peak, std::fabs(left[i]));
        peak = std::max(peak, std::fabs(right[i]));
      }
      const bool quiet = peak < kSilence && fluid_synth_get_active_voice_count(fSynth) == 0;
      fQuietFrames = quiet ? fQuietFrames + count : 0;
    } else {
      memset(left + done, 0, sizeof(float) * size_t(count));
      memset(right + done, 0, sizeof(float) * size_t(count));
    }
    fFrames += count;
    done += count;
  }
}

void FluidSynthBackend::Apply(const MidiEvent& event) {
  if (fSynth == nullptr) return;
  if (event.kind == MidiEvent::kReverb) {
    ApplyReverb(event.data1);
    return;
  }
  if (event.channel < 1 || event.channel > 16) return;
  const int channel = event.channel - 1;
  switch (event.kind) {
    case MidiEvent::kNoteOn:
      if (!fMuted[size_t(channel)] && event.data1 < 128 && event.data2 < 128)
        fluid_synth_noteon(fSynth, channel, event.data1, event.data2);
      break;
    case MidiEvent::kNoteOff:
      if (event.data1 < 128) fluid_synth_noteoff(fSynth, channel, event.data1);
      break;
    case MidiEvent::kPitchBend:
      fluid_synth_pitch_bend(fSynth, channel, ((event.data2 & 0x7f) << 7) | (event.data1 & 0x7f));
      break;
    case MidiEvent::kProgramChange:
      // Programs beyond the General MIDI set leave the channel silent.
      fMuted[size_t(channel)] = event.data1 > 127;
      if (event.data1 <= 127) fluid_synth_program_change(fSynth, channel, event.data1);
      break;
    case MidiEvent::kReverb:
      break;
  }
}

void FluidSynthBackend::ApplyReverb(int mode) {
  if (mode < 1 || mode > 6) return;
  if (mode == 1) {
    fluid_synth_reverb_on(fSynth, -1, 0);
    return;
  }
  const ReverbSetting& s = kReverbs[mode - 2];
  fluid_synth_reverb_on(fSynth, -1, 1);
  fluid_synth_set_reverb_group_roomsize(fSynth, -1, s.roomsize);
  fluid_synth_set_reverb_group_damp(fSynth, -1, s.damp);
  fluid_synth_set_reverb_group_width(fSynth, -1, s.width * 100.0);
  fluid_synth_set_reverb_group_level(fSynth, -1, s.level);
}
