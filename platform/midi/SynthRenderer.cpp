#include "platform/midi/SynthRenderer.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/kernel/MediaTimeSource.h"
#include "platform/kernel/MonotonicClock.h"
#include "platform/midi/InlineOpenMp.h"
#include "platform/midi/SynthSampleLoader.h"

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
// Through an audio driver other than JACK: the margin beyond the first period's length.
constexpr bigtime_t kDriverMargin = 3000;

// `value` modulo the block size, 0..63 for negative values too.
int32 IntoBlock(int64 value) {
  const int64 into = value % SynthRenderer::kBlockFrames;
  return int32(into < 0 ? into + SynthRenderer::kBlockFrames : into);
}

}  // namespace

SynthRenderer::SynthRenderer(bool realTime, double sampleRate)
    : fRealTime(realTime), fSampleRate(sampleRate), fClock(sampleRate) {
  // Keeps FluidSynth's one-thread OpenMP regions on the callback's thread.
  (void)InlineOpenMp::Inlined();
}

void SynthRenderer::SetSampleRate(double rate) {
  fSampleRate = rate;
  fNewStream.store(true, std::memory_order_release);
}

void SynthRenderer::Send(const MidiEvent& event) {
  // Tagged with the base its moment was told in, so that the callback does not read a
  // moment of a replaced frame counter as one of the counter it now maps.
  MidiEvent tagged = event;
  tagged.base = MediaTimeSource::Current()->Base();
  fEvents.Push(tagged);
}

void SynthRenderer::DropWaiting() {
  MidiEvent stale;
  while (fEvents.Peek(&stale)) fEvents.Pop();
}

void SynthRenderer::SetJackLatency(int32 frames) { fJackLatency.store(frames); }

void SynthRenderer::LengthenJackLatency(int32 frames) {
  int32 current = fJackLatency.load();
  while (frames > current && !fJackLatency.compare_exchange_weak(current, frames)) {
  }
}

void SynthRenderer::PlayJack(float* left, float* right, int32 frames, int64 frame) {
  const double rate = fSampleRate.load(std::memory_order_relaxed);
  MediaTimeSource* media = MediaTimeSource::Current();
  Period period;
  period.frame = frame;
  period.frames = frames;
  period.rate = int32(rate);
  // The MIDI port's client feeds media time with this server's frames: a moment is a frame.
  period.exact = media->Rate() == period.rate;
  const int32 base = media->Base();
  if (fNewStream.exchange(false, std::memory_order_acq_rel) || base != fBase)
    fClock = SampleClock(rate);
  fBase = base;
  const int32 latency = fJackLatency.load(std::memory_order_relaxed);
  fLatency.store(bigtime_t(std::llround(double(latency) * 1e6 / rate)), std::memory_order_relaxed);
  if (!period.exact) {
    // Media time counts no stream (it is the system time): there is no rate difference
    // to follow either.
    fClock.SetFollowsLaterStream(false);
    fClock.PeriodStarts(frame, double(media->Now()));
  }
  RenderPeriod(left, right, period, Stream::kJack);
  Fade(left, right, frames);
}

void SynthRenderer::Play(float* left, float* right, int32 frames) {
  const double rate = fSampleRate.load(std::memory_order_relaxed);
  MediaTimeSource* media = MediaTimeSource::Current();
  const int32 base = media->Base();
  if (fNewStream.exchange(false, std::memory_order_acq_rel)) {
    fClock = SampleClock(rate);
    fPlayed = 0;
    fLatency.store(0, std::memory_order_relaxed);
  } else if (base != fBase) {
    fClock = SampleClock(rate);
  }
  fBase = base;
  // One constant latency, fixed by the first period: the period being played and a margin
  // for the sender's wake-up.
  if (fLatency.load(std::memory_order_relaxed) == 0)
    fLatency.store(bigtime_t(double(frames) * 1e6 / rate) + kDriverMargin, std::memory_order_relaxed);
  fClock.SetFollowsLaterStream(true);
  fClock.PeriodStarts(fPlayed, double(media->Now()));
  Period period;
  period.frame = fPlayed;
  period.frames = frames;
  period.rate = int32(rate);
  RenderPeriod(left, right, period, Stream::kDriver);
  fPlayed += frames;
  Fade(left, right, frames);
}

void SynthRenderer::SetTimeOrigin(bigtime_t when) {
  fOrigin = double(when);
  fOriginSet = true;
}

void SynthRenderer::Render(float* left, float* right, int32 frames) {
  if (!fOriginSet) SetTimeOrigin(media_time());
  Period period;
  period.frame = fFrames;
  period.frames = frames;
  period.rate = int32(fSampleRate.load(std::memory_order_relaxed));
  RenderPeriod(left, right, period, Stream::kOffline);
}

void SynthRenderer::RenderPeriod(float* left, float* right, const Period& period, Stream stream) {
  if (stream != Stream::kOffline && fResting.load(std::memory_order_relaxed)) {
    int64 due = 0;
    if (!WakeFor(period, &due)) {
      memset(left, 0, sizeof(float) * size_t(period.frames));
      memset(right, 0, sizeof(float) * size_t(period.frames));
      return;
    }
    fQuietFrames = 0;
    // Nothing sounds: the blocks may start anywhere, so they start on the frame of the
    // event that wakes the renderer, and keep that place in the server's count from then
    // on (through xruns too). Every start from silence meets the blocks alike.
    fPhase = IntoBlock(due);
    fResting.store(false, std::memory_order_relaxed);
    if (fLoader != nullptr) fLoader->SetRendererResting(false);
  }
  // FluidSynth's blocks start on the frames fPhase gives: after a rest or a jump of the
  // frame count, what it takes to stand on one again is rendered for nobody.
  if (stream != Stream::kOffline) {
    const int32 off = IntoBlock(period.frame - fPhase - fFrames);
    if (off != 0) Skip(off);
  }
  for (int32 done = 0; done < period.frames;) {
    const int64 at = period.frame + done;
    const int32 into = stream == Stream::kOffline ? IntoBlock(at) : IntoBlock(at - fPhase);
    if (into == 0) ApplyDue(period, at);
    const int32 count = std::min(period.frames - done, kBlockFrames - into);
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
      fQuietFrames += count;
    }
    fFrames += count;
    done += count;
  }
  if (stream != Stream::kOffline && fQuietFrames >= int64(kRestSeconds * period.rate)) {
    fResting.store(true, std::memory_order_relaxed);
    if (fLoader != nullptr) fLoader->SetRendererResting(true);
  }
}

void SynthRenderer::Skip(int32 frames) {
  if (fSynth != nullptr) fluid_synth_write_float(fSynth, frames, fSkipLeft, 0, 1, fSkipRight, 0, 1);
  fFrames += frames;
}

bool SynthRenderer::WakeFor(const Period& period, int64* due) {
  MidiEvent event;
  if (!fEvents.Peek(&event)) return false;
  *due = period.frame;
  if (event.base != fBase) return true;
  *due = FrameOf(event, period);
  // A moment further ahead than anything sent "at once" can be is applied at once (as late),
  // so the rest must end for it as well.
  if (fRealTime && *due >= period.frame + period.rate) {
    *due = period.frame;
    return true;
  }
  return *due < period.frame + period.frames + kBlockFrames;
}

int64 SynthRenderer::FrameOf(const MidiEvent& event, const Period& period) const {
  if (!fRealTime)
    return int64(std::llround((double(event.when) - fOrigin) * double(period.rate) / 1e6));
  if (period.exact) {
    // The frame at the port; counted from the period's first frame modulo 2^32, as the
    // server counts, so that a count unwrapped from another start reads the same.
    const int64 frame = MediaTimeSource::FrameAt(event.when, period.rate) +
                        fJackLatency.load(std::memory_order_relaxed);
    return period.frame + int64(int32(uint32(uint64(frame)) - uint32(uint64(period.frame))));
  }
  return fClock.FrameOf(double(event.when) + double(fLatency.load(std::memory_order_relaxed)));
}

void SynthRenderer::ApplyDue(const Period& period, int64 from) {
  MidiEvent event;
  while (fEvents.Peek(&event)) {
    // Told in a base this period has not met yet: it is read from the next period on.
    if (fRealTime && event.base > fBase) break;
    // A moment of a media time base that has since been replaced (sent while a server
    // went or came) is applied now, as late: read against the new frame counter it could
    // lie anywhere, and one held back would hold back every event behind it. So is a
    // moment further ahead than anything sent "at once" can be.
    const bool gone = fRealTime && event.base < fBase;
    const int64 frame = gone ? from : FrameOf(event, period);
    const bool stale = gone || (fRealTime && frame >= from + period.rate);
    if (frame >= from + kBlockFrames && !stale) break;
    // A program whose samples are not in memory yet holds back everything after it.
    const bool program = fLoader != nullptr && fSynth != nullptr &&
                         event.kind == MidiEvent::kProgramChange && event.data1 <= 127 &&
                         event.channel >= 1 && event.channel <= 16;
    if (program && !fLoader->TryBegin(event.channel, event.data1)) break;
    fEvents.Pop();
    if (stale || frame < from) fLate.fetch_add(1, std::memory_order_relaxed);
    // A note due on a frame counter that has gone would sound out of time now (notes sent
    // while the server was away would all sound at once); what it ends or sets still is
    // applied.
    if (gone && event.kind == MidiEvent::kNoteOn) continue;
    Apply(event);
    if (program) fLoader->End(event.channel, event.data1);
  }
}

void SynthRenderer::Fade(float* left, float* right, int32 frames) {
  // Closing: the gain falls to nothing over the fade, and stays there.
  const int64 total = fFadeTotal.load(std::memory_order_relaxed);
  if (total <= 0) return;
  if (fFadeLeft == 0 && !fFaded.load(std::memory_order_relaxed)) fFadeLeft = total;
  for (int32 i = 0; i < frames; i++) {
    const float gain = float(fFadeLeft) / float(total);
    left[i] *= gain;
    right[i] *= gain;
    if (fFadeLeft > 0) fFadeLeft--;
  }
  if (fFadeLeft == 0) fFaded.store(true, std::memory_order_release);
}

void SynthRenderer::FadeOut(bigtime_t length) {
  // Audio is flowing once the first period has set the latency.
  if (fLatency.load() == 0) return;
  fFaded.store(false);
  fFadeTotal.store(std::max<int64>(1, int64(fSampleRate.load() * double(length) / 1e6)));
  const bigtime_t giveUp = MonotonicClock::Now() + 10 * length + 200000;
  while (!fFaded.load() && MonotonicClock::Now() < giveUp) {
    timespec span{0, 1000000};
    nanosleep(&span, nullptr);
  }
}

void SynthRenderer::EndFade() {
  fFadeTotal.store(0);
  fFadeLeft = 0;
  fNewStream.store(true, std::memory_order_release);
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
  // All four at once: the setters of one value each look their range up in the settings,
  // under the settings' lock.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  fluid_synth_set_reverb(fSynth, s.roomsize, s.damp, s.width * 100.0, s.level);
#pragma GCC diagnostic pop
}
