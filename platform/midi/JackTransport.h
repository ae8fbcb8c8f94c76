#pragma once
#include <atomic>

#include <jack/transport.h>

#include "platform/midi/TransportFeed.h"

// The JACK transport as one producer's client sees it. Its process callback reads the
// transport once a period into a TransportFeed (plain data for a reader that must never
// call JACK), carries out the start, stop and locate requests other threads leave in
// atomics, and, while this client is the timebase master, publishes bar, beat and tick
// for a tempo other threads set.
//
// Process and the timebase callback run on JACK's real-time thread: they call only
// JACK's real-time-safe transport functions, take no lock and allocate nothing.
class JackTransport {
public:
  static constexpr double kTicksPerBeat = 1920;
  static constexpr double kBeatsPerBar = 4;
  // Beyond two periods, the count-in before bar 1 (see Timebase).
  static constexpr double kCountInSeconds = 0.03;

  // The process callback, once a period, after the stream's frames are counted.
  void Process(jack_client_t* client, jack_nframes_t frames, int64 streamFrame,
               double streamZeroTime, int32 latencyFrames);

  // Any thread: asks the next period to start the transport (from frame 0 when
  // `fromStart`), or to stop it.
  void RequestStart(bool fromStart);
  void RequestStop();
  // Any thread: the tempo published while this client is the timebase master.
  void SetTempo(double beatsPerMinute);

  // Not on the real-time thread: becomes the timebase master unless another client is
  // (0, else EBUSY or another errno value); gives the role up again.
  status_t Lead(jack_client_t* client);
  void Release(jack_client_t* client);
  bool Leading() const { return fLeading.load(std::memory_order_relaxed); }

  TransportFeed* Feed() { return &fFeed; }

private:
  enum Request : int32 { kNone = 0, kStart = 1, kStartFromZero = 2, kStop = 3 };

  static void Timebase(jack_transport_state_t state, jack_nframes_t frames, jack_position_t* pos,
                       int newPosition, void* data);

  TransportFeed fFeed;
  std::atomic<int32> fRequest{kNone};
  std::atomic<double> fTempo{120};
  std::atomic<bool> fLeading{false};
  // The process callback's own.
  TransportState fState;
  int64 fExpectedFrame = -1;
  // The timebase callback's own: the position in beats at the last frame it was given.
  double fBeats = 0;
  double fBeatsFrame = 0;
  double fBeatsTempo = 0;
  bool fBeatsKnown = false;
};
