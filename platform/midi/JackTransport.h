#pragma once
#include <atomic>

#include <jack/transport.h>

#include "platform/midi/TransportFeed.h"
#include "platform/midi/TransportPosition.h"

// The JACK transport as one producer's client sees it. Its process callback reads the
// transport once a period into a TransportFeed (plain data for a reader that must never
// call JACK), with the timebase master's position worked out exactly (TransportPosition), carries out the start, stop and locate requests other threads leave in
// atomics, and, while this client is the timebase master, publishes bar, beat and tick
// for a tempo other threads set.
//
// A client that holds the transport's starts (HoldStarts) is a slow-sync client: each time
// the transport starts or jumps, it keeps the transport starting for a few periods
// (kHoldAheadSeconds and two periods: in the first, the master may not have published the
// new position yet) and tells its reader, in the state, the stream frame at which
// the transport will roll. A reader that places its events one latency ahead (and wakes
// once a tick) can then place the first sixteenth on the transport's first frame. While
// it holds, and for as many periods after the transport stops, note-ons meant for those
// periods are none of the transport's music (placed before the reader heard of the jump
// or the stop): HeldBack() tells the port so.
//
// Process and the callbacks run on JACK's real-time thread: they call only JACK's
// real-time-safe transport functions, take no lock and allocate nothing.
class JackTransport {
public:
  static constexpr double kTicksPerBeat = 1920;
  static constexpr double kBeatsPerBar = 4;
  // How far ahead of its roll a held start is told, beyond one period.
  static constexpr double kHoldAheadSeconds = 0.02;

  // The process callback, once a period, after the stream's frames are counted.
  void Process(jack_client_t* client, jack_nframes_t frames, int64 streamFrame,
               double streamZeroTime, int32 latencyFrames);

  // Any thread: asks the next period to start the transport (from frame 0, bar 1 beat 1,
  // when `fromStart`), or to stop it.
  void RequestStart(bool fromStart);
  void RequestStop();
  // Any thread: the tempo published while this client is the timebase master.
  void SetTempo(double beatsPerMinute);

  // Not on the real-time thread: becomes the timebase master unless another client is
  // (0, else EBUSY or another errno value), also when this client led before and another
  // master has come and gone since; gives the role up again.
  status_t Lead(jack_client_t* client);
  void Release(jack_client_t* client);
  // The role is this client's, as far as the latest rolling period showed.
  bool Leading() const {
    return fLeading.load(std::memory_order_relaxed) && !fLeadLost.load(std::memory_order_relaxed);
  }

  // Not on the real-time thread: holds the transport's starts (or no longer). Restore
  // registers what was asked on a client opened anew.
  void HoldStarts(jack_client_t* client, bool hold);
  void Restore(jack_client_t* client);
  // The process callback's: this period is one the transport is held in, starting, or one
  // of the first after it stopped.
  bool HeldBack() const { return fHeldBack; }

  TransportFeed* Feed() { return &fFeed; }

  // Periods a start is held: two, and enough to cover kHoldAheadSeconds.
  static int32 PeriodsToHold(jack_nframes_t period, double rate);

private:
  enum Request : int32 { kNone = 0, kStart = 1, kStartFromZero = 2, kStop = 3 };

  static void Timebase(jack_transport_state_t state, jack_nframes_t frames, jack_position_t* pos,
                       int newPosition, void* data);
  static int Sync(jack_transport_state_t state, jack_position_t* pos, void* data);

  TransportFeed fFeed;
  std::atomic<int32> fRequest{kNone};
  std::atomic<double> fTempo{120};
  std::atomic<bool> fLeading{false};
  std::atomic<bool> fLeadLost{false};
  std::atomic<bool> fHoldWanted{false};
  // The process callback's own: the state, and the master's position worked out exactly.
  TransportState fState;
  TransportPosition fPosition;
  int64 fExpectedFrame = -1;
  bool fHeldBack = false;
  int32 fStartAtTop = 0;  // periods since a start from the top was asked for, 0: none
  int32 fSinceRolling = 1000;  // periods since the last rolling one (0: rolling)
  // The callbacks' own (JACK's real-time thread): timebase calls counted, and as the
  // latest period saw them.
  uint32 fTimebaseCalls = 0;
  uint32 fTimebaseSeen = 0;
  bool fWasRolling = false;
  // The sync callback's: periods held of the start at fHoldFrame (-1: none), how many it
  // takes, and whether it was called this period; the roll's stream frame, worked out by
  // the process callback at the first held period.
  int32 fHeld = -1;
  int32 fHoldPeriods = 0;
  int64 fHoldFrame = -1;
  bool fSyncCalled = false;
  jack_nframes_t fPeriod = 0;
  double fRate = 48000;
  int64 fRollStream = -1;
  // The timebase callback's own: the position in beats at the last frame it was given.
  double fBeats = 0;
  double fBeatsFrame = 0;
  double fBeatsTempo = 0;
  bool fBeatsKnown = false;
};
