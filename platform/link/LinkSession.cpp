/*
 * Carries tempo, beat and start/stop state between one Link instance and the program. Changes by
 * the owner are made on a captured session state and committed back, while Link's callbacks turn
 * into messages, each sent only when its notice code is not 0. The audio side converts a period's
 * start to Link's clock and fills a LinkPeriod from one captured state. fGoodTempo is shared by
 * all these paths as the tempo to fall back on.
 */
#include "platform/link/LinkSession.h"

#include <ableton/Link.hpp>

#include <cmath>
#include <cstdio>

#include "platform/app/Message.h"
#include "platform/kernel/AppIdentity.h"
#include "platform/link/LinkTempo.h"

namespace {
using std::chrono::microseconds;
}

LinkSession::LinkSession(const Notices& notices, double tempo) : fNotices(notices) {
  // Accept writes only on success, so a refused starting tempo leaves 120 in place.
  double good = 120;
  LinkTempo::Accept(tempo, &good);
  fGoodTempo.store(good);
  fLink = std::make_unique<ableton::Link>(good);
  fLink->enableStartStopSync(false);
  fLink->setNumPeersCallback([this](std::size_t peers) { PeersChanged(peers); });
  fLink->setTempoCallback([this](double bpm) { TempoChanged(bpm); });
  fLink->setStartStopCallback([this](bool playing) { PlayingChanged(playing); });
}

LinkSession::~LinkSession() {
  // Link's thread calls back into this object until it has ended.
  fEnabled.store(false);
  fLink->enable(false);
  fLink.reset();
}

void LinkSession::Enable(bool enable) {
  if (enable) fClock.Refresh();
  // Stored before Link is switched off, so a peer count that falls to 0 because of it prints no
  // line about lost peers.
  fEnabled.store(enable);
  fLink->enable(enable);
}

bool LinkSession::IsEnabled() const { return fLink->isEnabled(); }
void LinkSession::EnableStartStopSync(bool enable) { fLink->enableStartStopSync(enable); }
bool LinkSession::IsStartStopSyncEnabled() const { return fLink->isStartStopSyncEnabled(); }
int32 LinkSession::Peers() const { return int32(fLink->numPeers()); }

double LinkSession::Tempo() const {
  double tempo = fGoodTempo.load();
  // Accept replaces the fallback only when the captured tempo passes.
  LinkTempo::Accept(fLink->captureAppSessionState().tempo(), &tempo);
  return tempo;
}

bool LinkSession::SetTempo(double bpm) {
  double tempo;
  if (!LinkTempo::Accept(bpm, &tempo)) {
    std::fprintf(stderr, "%s: Link: %g is not a tempo; keeping %.2f BPM\n",
                 AppIdentity::Current().name, bpm, Tempo());
    return false;
  }
  auto state = fLink->captureAppSessionState();
  // The captured state is a copy: the change reaches the session only with the commit below.
  state.setTempo(tempo, fLink->clock().micros());
  fLink->commitAppSessionState(state);
  fGoodTempo.store(tempo);
  return true;
}

bool LinkSession::IsPlaying() const { return fLink->captureAppSessionState().isPlaying(); }

void LinkSession::SetPlaying(bool playing) {
  auto state = fLink->captureAppSessionState();
  state.setIsPlaying(playing, fLink->clock().micros());
  fLink->commitAppSessionState(state);
}

double LinkSession::BeatAt(double linkMicros) const {
  const auto state = fLink->captureAppSessionState();
  // beatAtTime takes whole microseconds, so the rest is added by tempo: 0.5 µs at 120 BPM is 0.5 ×
  // 120 / 60e6 = 0.000001 beat. With floor the rest is never negative, even for a negative time.
  const double whole = std::floor(linkMicros);
  return state.beatAtTime(microseconds(int64(whole)), kQuantum) +
         (linkMicros - whole) * state.tempo() / 60e6;
}

void LinkSession::CapturePeriod(double firstFrame, int32 frames, double rate,
                                LinkPeriod* period) const {
  CapturePeriodAtLinkTime(fClock.LinkTimeOf(firstFrame), frames, rate, period);
}

void LinkSession::CapturePeriodAtLinkTime(double firstFrame, int32 frames, double rate,
                                          LinkPeriod* period) const {
  const auto state = fLink->captureAudioSessionState();
  // Relaxed order is enough, as this number guards no other data.
  double tempo = fGoodTempo.load(std::memory_order_relaxed);
  LinkTempo::Accept(state.tempo(), &tempo);
  // Link counts whole microseconds; the fraction is added at the tempo.
  const double whole = std::floor(firstFrame);
  const double beat =
      state.beatAtTime(microseconds(int64(whole)), kQuantum) + (firstFrame - whole) * tempo / 60e6;
  period->tempo = tempo;
  period->beat = beat;
  period->quantum = kQuantum;
  double phase = std::fmod(beat, kQuantum);
  // fmod keeps the sign of the beat: beat -0.5 gives -0.5, which becomes phase 3.5.
  if (phase < 0) phase += kQuantum;
  period->phase = phase;
  period->playing = state.isPlaying();
  period->peers = int(fLink->numPeers());
  period->PlaceSixteenths(frames, rate);
}

void LinkSession::PeersChanged(size_t peers) {
  // The exchange hands back the previous count, so going from 2 to 0 prints the line and 0 to 0
  // does not.
  const size_t before = fLastPeers.exchange(peers);
  if (peers == 0 && before > 0 && fEnabled.load())
    std::fprintf(stderr, "%s: Link: no peers left; keeping %.2f BPM\n",
                 AppIdentity::Current().name, fGoodTempo.load());
  if (fNotices.peers == 0) return;
  BMessage message(fNotices.peers);
  message.AddInt32(kPeersField, int32(peers));
  fNotices.target.SendMessage(&message);
}

void LinkSession::TempoChanged(double bpm) {
  double tempo;
  if (!LinkTempo::Accept(bpm, &tempo)) {
    // Link clamps what peers announce, so this should never be seen; one line all the same.
    if (!fBadTempoReported.exchange(true))
      std::fprintf(stderr, "%s: Link: the session's tempo %g is not a tempo; keeping %.2f BPM\n",
                   AppIdentity::Current().name, bpm, fGoodTempo.load());
    return;
  }
  // A good tempo re-arms the report, so each run of refused tempi prints one line.
  fBadTempoReported.store(false);
  fGoodTempo.store(tempo);
  if (fNotices.tempo == 0) return;
  BMessage message(fNotices.tempo);
  // Sent as an integer: 120.5 BPM travels as 120500000.
  message.AddInt64(kTempoField, int64(std::llround(tempo * 1e6)));
  fNotices.target.SendMessage(&message);
}

void LinkSession::PlayingChanged(bool playing) {
  if (fNotices.playing == 0) return;
  BMessage message(fNotices.playing);
  message.AddInt32(kPlayingField, playing ? 1 : 0);
  fNotices.target.SendMessage(&message);
}
