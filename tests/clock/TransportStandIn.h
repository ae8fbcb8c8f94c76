#pragma once
#include <cmath>
#include <map>
#include <vector>

#include "platform/kernel/VirtualTimeSource.h"
#include "platform/midi/JackTransport.h"
#include "platform/midi/TransportFeed.h"
#include "platform/midi/TransportPosition.h"

// A JACK transport and its timebase master as the clock reads them, period by period under
// virtual time: at the start of every period it writes the state the output's JACK client
// would leave in the feed. The master reckons its position in beats as JackTransport does
// (going on from where it is at a change of tempo, from the frame at a jump) and
// publishes whole ticks or exact ones; the state carries the position worked out from them
// (TransportPosition), as the JACK client's does. A start or a jump is held starting for the periods
// the instrument's port holds it, with the roll's frame told. What each period was is kept,
// so that a test can tell where on the transport an event at a moment sounded.
class TransportStandIn {
public:
  struct Settings {
    int32 rate = 48000;
    int32 period = 256;
    double bpm = 120;
    bool master = true;
    bool wholeTicks = false;
  };
  // A change at the start of period `at`.
  enum Kind { kStart, kLocate, kTempo, kStop, kMasterGoes, kNonsense, kSense };
  struct Change {
    Kind kind;
    double value = 0;  // kStart, kLocate: the frame; kTempo: BPM; kNonsense: which
  };
  struct Period {
    int64 stream = 0;  // its first stream frame
    bool rolling = false;
    bool held = false;  // starting, held by the instrument's port
    int64 frame = 0;
    double beats = 0;  // the master's exact position there
    double bpm = 0;
  };

  TransportStandIn(VirtualTimeSource* time, TransportFeed* feed, const Settings& settings,
                   bigtime_t zero)
      : fTime(time), fFeed(feed), fSettings(settings), fZero(zero), fBpm(settings.bpm) {}

  void At(int64 period, Kind kind, double value = 0) { fChanges.emplace(period, Change{kind, value}); }

  int32 Latency() const { return fSettings.period + int32(std::lround(0.003 * fSettings.rate)); }
  int32 Hold() const { return JackTransport::PeriodsToHold(fSettings.period, fSettings.rate); }
  // The moment stream frame `s` stands for, and the period that begins at `n`.
  double MomentOf(double s) const { return double(fZero) + s * 1e6 / fSettings.rate; }
  bigtime_t PeriodMoment(int64 n) const {
    return bigtime_t(std::ceil(MomentOf(double(n * fSettings.period))));
  }

  // Schedules the periods from `first` to `last`; writes the first at once.
  void Run(int64 first, int64 last) {
    for (int64 n = first; n <= last; n++) {
      if (n == first) {
        Write(n);
      } else {
        fTime->At(PeriodMoment(n), [this, n] { Write(n); });
      }
    }
  }

  // Where an event stamped `moment` sounds: its stream frame, and, if the transport rolled
  // then, its position in sixteenths by the master's exact reckoning (false when not).
  int64 StreamFrameOf(bigtime_t moment) const {
    return int64(std::llround((double(moment) - double(fZero)) * fSettings.rate / 1e6)) +
           Latency();
  }
  bool SixteenthAt(bigtime_t moment, double* sixteenths, double* framesPerSixteenth) const {
    const int64 s = StreamFrameOf(moment);
    const int64 n = s / fSettings.period;
    auto found = fPeriods.find(n);
    if (found == fPeriods.end() || !found->second.rolling) return false;
    const Period& p = found->second;
    *sixteenths = (p.beats + double(s - p.stream) * p.bpm / 60.0 / fSettings.rate) * 4;
    *framesPerSixteenth = fSettings.rate * 15.0 / p.bpm;
    return true;
  }
  // An event stamped `moment` sounds after the last period written.
  bool BeyondAt(bigtime_t moment) const {
    return fPeriods.empty() ||
           StreamFrameOf(moment) / fSettings.period > fPeriods.rbegin()->first;
  }
  // An event stamped `moment` sounds while the port holds the transport starting: the port
  // drops such a note-on.
  bool HeldAt(bigtime_t moment) const {
    auto found = fPeriods.find(StreamFrameOf(moment) / fSettings.period);
    return found != fPeriods.end() && found->second.held;
  }

private:
  void Write(int64 n) {
    const int64 stream = n * fSettings.period;
    auto range = fChanges.equal_range(n);
    for (auto it = range.first; it != range.second; ++it) {
      const Change& c = it->second;
      switch (c.kind) {
        case kStart:
        case kLocate:
          if (fHaveFrame && int64(c.value) != fFrame) fRelocations++;
          fFrame = int64(c.value);
          fHaveFrame = true;
          fBeats = double(fFrame) * fBpm / 60.0 / fSettings.rate;
          fHeldFrom = n;
          fStarting = true;
          fRolling = false;
          break;
        case kTempo: fBpm = c.value; break;
        case kStop:
          fRolling = false;
          fStarting = false;
          break;
        case kMasterGoes: fSettings.master = false; break;
        case kNonsense: fNonsense = int32(c.value); break;
        case kSense: fNonsense = 0; break;
      }
    }
    // A held start rolls once its periods are over.
    if (fStarting && n >= fHeldFrom + Hold()) {
      fStarting = false;
      fRolling = true;
    }

    TransportState state;
    state.valid = true;
    state.rolling = fRolling;
    state.starting = fStarting;
    state.relocations = fRelocations;
    state.period = uint32(fSettings.period);
    state.frame = fFrame;
    state.sampleRate = fSettings.rate;
    state.streamFrame = stream;
    state.streamZeroTime = double(fZero);
    state.latencyFrames = Latency();
    if (fStarting) {
      state.rollStreamFrame = (fHeldFrom + Hold()) * fSettings.period;
      state.heldPeriod = int32(n - fHeldFrom);
    }
    state.bbtValid = fSettings.master;
    if (fSettings.master) {
      const double whole = std::floor(fBeats);
      state.bar = int32(std::floor(whole / 4)) + 1;
      state.beat = int32(whole - (state.bar - 1) * 4) + 1;
      state.tick = (fBeats - whole) * 1920;
      if (fSettings.wholeTicks) state.tick = std::floor(state.tick);
      state.tickExact = !fSettings.wholeTicks;
      state.beatsPerMinute = fBpm;
      state.beatsPerBar = 4;
      state.beatType = 4;
      state.ticksPerBeat = 1920;
      switch (fNonsense) {
        case 1: state.bar = 0; break;
        case 2: state.tick = 1920; break;
        case 3: state.beatsPerBar = 0; break;
        case 4: state.beatsPerMinute = 0; break;
        case 5: state.beatsPerMinute = std::nan(""); break;
        default: break;
      }
    }
    // What the output's JACK client works out from it, as it does each period.
    fPosition.Read(&state);
    fPeriods[n] = Period{stream, fRolling, fStarting, fFrame, fBeats, fBpm};
    fFeed->Write(state);
    if (fRolling) {
      fFrame += fSettings.period;
      fBeats += double(fSettings.period) * fBpm / 60.0 / fSettings.rate;
    }
  }

  VirtualTimeSource* fTime;
  TransportFeed* fFeed;
  Settings fSettings;
  bigtime_t fZero;
  std::multimap<int64, Change> fChanges;
  std::map<int64, Period> fPeriods;
  double fBpm;
  double fBeats = 0;
  int64 fFrame = 0;
  bool fHaveFrame = false;
  bool fRolling = false;
  bool fStarting = false;
  int64 fHeldFrom = 0;
  uint32 fRelocations = 0;
  int32 fNonsense = 0;
  TransportPosition fPosition;
};
