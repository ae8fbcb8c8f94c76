#pragma once
#include "platform/kernel/OS.h"

// What a JACK transport looked like at the start of one period, as plain data, with what it
// takes to turn one of its frames into the moment an event must carry to sound there.
struct TransportState {
  bool valid = false;     // a transport has been read at all
  bool rolling = false;   // rolling
  bool starting = false;  // about to roll: waiting for its clients after a start or a jump
  bool bbtValid = false;  // a timebase master publishes bar, beat and tick
  bool tickExact = false; // ... and the tick with its fraction (else it was cut to a whole one)
  uint32 relocations = 0; // counts jumps of the position
  uint32 period = 0;      // frames per period
  int64 frame = 0;        // the transport's frame at the period's start
  double sampleRate = 48000;

  // The timebase master's position at `frame` as it published it (when bbtValid).
  int32 bar = 1;  // from 1
  int32 beat = 1; // from 1
  double tick = 0;
  double ticksPerBeat = 1920;
  double beatsPerMinute = 120;
  double beatsPerBar = 4;
  double beatType = 4;

  // The position worked out exactly (TransportPosition): `beats` at `frame`, going on at
  // beatsPerMinute (the fields above then hold the tempo and meter it goes by), known while
  // a master publishes good positions, and after it has gone or while it publishes nonsense
  // (`fault`, a TransportPosition::Fault) until the position jumps.
  bool beatsKnown = false;
  double beats = 0;
  int32 fault = 0;

  // The output stream: its frame count at the period's start, the media time its frame 0
  // stands for, and the constant latency events are placed with.
  int64 streamFrame = 0;
  double streamZeroTime = 0;
  int32 latencyFrames = 0;

  // While the transport is starting and this client holds it (it takes part in the
  // transport's starts, see JackTransport::HoldStarts): the stream frame at which `frame`
  // will roll, unless another client holds it longer; -1 otherwise. `heldPeriod` counts the
  // periods held so far from 0 (in the first, the master may not have published the new
  // position yet).
  int64 rollStreamFrame = -1;
  int32 heldPeriod = 0;

  // This state as it will be once the transport rolls at rollStreamFrame (a starting state
  // that knows its roll), for working out the moments of the frames it will play.
  TransportState AsRolled() const {
    TransportState rolled = *this;
    rolled.rolling = true;
    rolled.starting = false;
    rolled.streamFrame = rollStreamFrame;
    rolled.rollStreamFrame = -1;
    return rolled;
  }

  // The moment (media time, µs) an event must carry to sound at transport frame `f`
  // while the transport rolls: the inverse of the output's placement of events.
  double MomentOfFrame(double f) const {
    return streamZeroTime +
           (double(streamFrame) + (f - double(frame)) - double(latencyFrames)) * 1e6 / sampleRate;
  }
  // The transport frame an event carrying `moment` sounds at while the transport rolls.
  double FrameAtMoment(double moment) const {
    return double(frame) + (moment - streamZeroTime) * sampleRate / 1e6 + double(latencyFrames) -
           double(streamFrame);
  }
};
