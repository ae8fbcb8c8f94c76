#include "platform/midi/SynthRenderer.h"

#include <fluidsynth.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/kernel/MediaTimeSource.h"
#include "platform/kernel/MonotonicClock.h"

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

// Output below this level, with no voice sounding, is silence (about -100 dB).
constexpr float kSilence = 1e-5f;
// The renderer rests after this long of silence.
constexpr double kRestSeconds = 1.0;

// The renderer keeps at least two periods and at least this long ready ahead of the
// callback: short periods leave too little room for its wake-ups otherwise.
constexpr double kMinAheadSeconds = 0.005;

// Rounds a frame number up to a whole block.
int64 BlockAligned(int64 frame, int32 block) { return (frame + block - 1) / block * block; }

}  // namespace

SynthRenderer::SynthRenderer(bool realTime, double sampleRate)
    : fRealTime(realTime), fSampleRate(sampleRate) {
  if (fRealTime) {
    fOutput = std::make_unique<SynthFrameRing>();
    fWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
}

SynthRenderer::~SynthRenderer() {
  Quit();
  if (fWakeFd >= 0) close(fWakeFd);
}

void SynthRenderer::Start() {
  if (fRealTime && !fThread.joinable()) fThread = std::thread([this] { RenderLoop(); });
}

void SynthRenderer::Quit() {
  fQuit.store(true);
  Wake();
  if (fThread.joinable()) fThread.join();
}

void SynthRenderer::Send(const MidiEvent& event) {
  // Tagged with the base its moment was told in, so that the renderer does not read a
  // moment of a replaced frame counter as one of the counter it now maps.
  MidiEvent tagged = event;
  tagged.base = MediaTimeSource::Current()->Base();
  fEvents.Push(tagged);
  // A resting renderer is woken (a write that never blocks); one that is rendering finds
  // the event at its next period.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (fResting.load(std::memory_order_relaxed)) Wake();
}

void SynthRenderer::Wake() {
  if (fWakeFd < 0) return;
  uint64 one = 1;
  ssize_t written = write(fWakeFd, &one, sizeof one);
  (void)written;
}

void SynthRenderer::DropWaiting() {
  MidiEvent stale;
  while (fEvents.Peek(&stale)) fEvents.Pop();
}

void SynthRenderer::Play(float* left, float* right, int32 frames) {
  fOutput->Play(left, right, frames, fResting.load(std::memory_order_relaxed));

  // Closing: the gain falls to nothing over the fade, and stays there.
  const int64 total = fFadeTotal.load(std::memory_order_relaxed);
  if (total > 0) {
    if (fFadeLeft == 0 && !fFaded.load(std::memory_order_relaxed)) fFadeLeft = total;
    for (int32 i = 0; i < frames; i++) {
      const float gain = float(fFadeLeft) / float(total);
      left[i] *= gain;
      right[i] *= gain;
      if (fFadeLeft > 0) fFadeLeft--;
    }
    if (fFadeLeft == 0) fFaded.store(true, std::memory_order_release);
  }
}

void SynthRenderer::FadeOut(bigtime_t length) {
  // Audio is flowing once the first period has set the latency.
  if (fLatency.load() == 0) return;
  fFaded.store(false);
  fFadeTotal.store(std::max<int64>(1, int64(fSampleRate.load() * length / 1e6)));
  const bigtime_t giveUp = MonotonicClock::Now() + 10 * length + 200000;
  while (!fFaded.load() && MonotonicClock::Now() < giveUp) {
    timespec span{0, 1000000};
    nanosleep(&span, nullptr);
  }
}

void SynthRenderer::EndFade() {
  fFadeTotal.store(0);
  fFadeLeft = 0;
}

void SynthRenderer::SetTimeOrigin(bigtime_t when) {
  fOrigin = double(when);
  fOriginSet = true;
}

void SynthRenderer::Render(float* left, float* right, int32 frames) {
  if (!fOriginSet) SetTimeOrigin(media_time());
  RenderBlocks(left, right, frames);
}

// Keeps the frames of the next two periods (and at least 5 ms) ready, waking just after
// each period starts.
void SynthRenderer::RenderLoop() {
  pthread_setname_np(pthread_self(), "synth render");
  set_thread_priority(B_REAL_TIME_PRIORITY);
  const double rate = fSampleRate.load(std::memory_order_relaxed);
  fClock.SetSampleRate(rate);
  int64 seen = -1;
  while (!fQuit.load(std::memory_order_relaxed)) {
    SynthFrameRing::Period now;
    if (!fOutput->ReadPeriod(&now) || now.frames <= 0 ||
        4 * int64(now.frames) > SynthFrameRing::kFrames) {
      MonotonicClock::SleepUntil(MonotonicClock::Now() + 1000);
      continue;
    }
    const int64 period = now.frame;
    const int32 frames = now.frames;
    if (now.base != fBase) {
      // Media time moved to another frame counter: map onto it afresh.
      fClock = SampleClock(rate);
      fBase = now.base;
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
      fClock.PeriodStarts(period, double(now.when));
      seen = period;
    }
    // Just starting: the stream begins with the period after the next one. Fallen behind
    // the callback: go on from the first period not yet begun (the frames missed were
    // counted). What lies before plays as silence.
    if (fFrames == 0 || fFrames < period + frames) {
      fFrames = BlockAligned(period + (fFrames == 0 ? 2 : 1) * int64(frames), kBlockFrames);
      fOutput->StartAt(fFrames);
    }
    const int64 wanted = period + ahead;
    while (fFrames < wanted) {
      RenderBlocks(fOutput->Left(fFrames), fOutput->Right(fFrames), kBlockFrames);
      fOutput->WrittenUpTo(fFrames);
    }
    if (fQuietFrames >= int64(kRestSeconds * rate)) {
      Rest(period, frames);
      seen = -1;
      continue;
    }
    // Just after the next period should have begun.
    bigtime_t next = now.wall + bigtime_t(double(frames) * 1e6 / rate) + 300;
    const bigtime_t wallNow = MonotonicClock::Now();
    if (next <= wallNow) next = wallNow + 500;
    MonotonicClock::SleepUntil(next);
  }
}

// Nothing sounds: sleep until an event comes, then go on from the period then playing.
void SynthRenderer::Rest(int64 period, int32 frames) {
  fResting.store(true, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  MidiEvent event;
  while (!fEvents.Peek(&event) && !fQuit.load(std::memory_order_relaxed)) {
    pollfd fd{fWakeFd, POLLIN, 0};
    poll(&fd, 1, 200);
    uint64 count;
    ssize_t got = read(fWakeFd, &count, sizeof count);
    (void)got;
  }
  // Frames up to the period after the one now playing stay silent, counted as nothing.
  SynthFrameRing::Period playing;
  playing.frame = period;
  playing.frames = frames;
  fOutput->ReadPeriod(&playing);
  fFrames = BlockAligned(playing.frame + 2 * int64(playing.frames), kBlockFrames);
  fOutput->StartAt(fFrames);
  fQuietFrames = 0;
  fResting.store(false, std::memory_order_release);
}

int64 SynthRenderer::FrameOf(bigtime_t when) const {
  if (!fRealTime) {
    const double rate = fSampleRate.load(std::memory_order_relaxed);
    return int64(std::llround((double(when) - fOrigin) * rate / 1e6));
  }
  return fClock.FrameOf(double(when) + double(fLatency.load(std::memory_order_relaxed)));
}

void SynthRenderer::RenderBlocks(float* left, float* right, int32 frames) {
  for (int32 done = 0; done < frames;) {
    const int32 count = frames - done < kBlockFrames ? frames - done : kBlockFrames;
    // An event is applied before the block whose middle is nearest to its frame.
    const int64 deadline = fFrames + count / 2;
    MidiEvent event;
    while (fEvents.Peek(&event)) {
      // Told in a base the renderer has not met yet: it maps that base from its next period.
      if (fRealTime && event.base > fBase) break;
      int64 frame = FrameOf(event.when);
      // A moment of a media time base that has since been replaced (sent while a server
      // went or came) is applied now, as late: read against the new frame counter it could
      // lie anywhere, and one held back would hold back every event behind it. So is a
      // moment further ahead than anything sent "at once" can be.
      const bool gone = fRealTime && event.base < fBase;
      const bool stale = gone || (fRealTime && frame >= fFrames + int64(fSampleRate.load()));
      if (frame >= deadline && !stale) break;
      if (stale || frame < fFrames - kBlockFrames / 2) fLate.fetch_add(1, std::memory_order_relaxed);
      fEvents.Pop();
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

void SynthRenderer::Apply(const MidiEvent& event) {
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

void SynthRenderer::ApplyReverb(int mode) {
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
