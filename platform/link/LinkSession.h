#pragma once
#include <atomic>
#include <memory>

#include "platform/app/Messenger.h"
#include "platform/kernel/OS.h"
#include "platform/link/LinkHostClock.h"
#include "platform/link/LinkPeriod.h"

namespace ableton {
class Link;
}

// One Ableton Link session (the Link library as Debian packages it, header-only).
//
// Two sides use it, each from one thread:
// - its owner, a looper: Enable, start/stop sync, tempo, SetPlaying, the peer count. Link
//   calls its callbacks on a thread of its own; they never touch the owner's state but
//   post to the messenger given at construction (the codes are the owner's, the fields
//   below), so the owner hears of peers, tempo and start/stop in its own thread.
// - one real-time thread (a JACK process callback): CapturePeriod, which reads the
//   session's timeline through Link's audio-thread API (a lock-free triple buffer and the
//   vDSO clock): no allocation, lock or system call.
//
// Link is off until enabled, start/stop sync off until enabled. A tempo that is not a
// tempo (0, NaN, infinite) is refused and the last good one kept; Link clamps the rest to
// 20..999 BPM. When the last peer goes (it left, or the network went away) the session
// keeps its tempo and says so in one line.
class LinkSession {
public:
  struct Notices {
    BMessenger target;
    uint32 peers = 0;    // kPeersField: the number of peers now
    uint32 tempo = 0;    // kTempoField: the session's tempo
    uint32 playing = 0;  // kPlayingField: the session's start/stop state
  };
  static constexpr const char* kPeersField = "link:peers";      // int32
  static constexpr const char* kTempoField = "link:microbpm";   // int64, BPM x 10^6
  static constexpr const char* kPlayingField = "link:playing";  // int32, 0 or 1
  static constexpr double kQuantum = 4;

  explicit LinkSession(const Notices& notices, double tempo = 120);
  ~LinkSession();
  LinkSession(const LinkSession&) = delete;
  LinkSession& operator=(const LinkSession&) = delete;

  // The owner's side.
  void Enable(bool enable);
  bool IsEnabled() const;
  void EnableStartStopSync(bool enable);
  bool IsStartStopSyncEnabled() const;
  int32 Peers() const;
  double Tempo() const;
  // Refuses a tempo that is not one (false); clamps the rest to 20..999 BPM.
  bool SetTempo(double bpm);
  bool IsPlaying() const;
  // Starts or stops the session now (shared with peers when start/stop sync is on); the
  // timeline's beats stay where they are.
  void SetPlaying(bool playing);
  // The beat at a moment of Link's clock (µs of CLOCK_MONOTONIC_RAW), on the owner's thread.
  double BeatAt(double linkMicros) const;
  // The host clock conversion; RefreshClock measures it again (the owner calls it now and
  // then, say once a second, off the real-time thread).
  const LinkHostClock& HostClock() const { return fClock; }
  void RefreshClock() { fClock.Refresh(); }

  // The real-time side: the period whose first frame is at `firstFrame` (µs of
  // CLOCK_MONOTONIC, as SampleClock and media time count) and lasts `frames` at `rate`.
  void CapturePeriod(double firstFrame, int32 frames, double rate, LinkPeriod* period) const;
  // The same with the first frame's moment in Link's clock.
  void CapturePeriodAtLinkTime(double firstFrame, int32 frames, double rate,
                               LinkPeriod* period) const;

private:
  void PeersChanged(size_t peers);
  void TempoChanged(double bpm);
  void PlayingChanged(bool playing);

  Notices fNotices;
  LinkHostClock fClock;
  std::atomic<double> fGoodTempo;
  std::atomic<bool> fBadTempoReported{false};
  std::atomic<size_t> fLastPeers{0};
  std::atomic<bool> fEnabled{false};  // the owner's wish: peers lost on disabling are not news
  std::unique_ptr<ableton::Link> fLink;
};
