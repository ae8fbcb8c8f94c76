#pragma once
#include "platform/kernel/OS.h"

// What a JACK transport looked like at the start of one period, as plain data, with what it
// takes to turn one of its frames into the moment an event must carry to sound there.
struct TransportState {
  bool valid = false;     // a transport has been read at all
  bool rolling = false;   // rolling
  bool starting = false;  // about to roll: waiting for its clients after a start or a jump
  bool bbtValid = false;  // a timebase master publishes bar, beat and tick
  uint32 relocations = 0; // counts jumps of the position
  uint32 period = 0;      // frames per period
  int64 frame = 0;        // the transport's frame at the period's start
  double sampleRate = 48000;

  // The timebase master's position at `frame` (when bbtValid).
  int32 bar = 1;  // from 1
  int32 beat = 1; // from 1
  double tick = 0;
  double ticksPerBeat = 1920;
  double beatsPerMinute = 120;
  double beatsPerBar = 4;
  double beatType = 4;

  // The output stream: its frame count at the period's start, the media time its frame 0
  // stands for, and the constant latency events are placed with.
  int64 streamFrame = 0;
  double streamZeroTime = 0;
  int32 latencyFrames = 0;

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
