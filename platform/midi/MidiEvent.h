#pragma once
#include "platform/kernel/OS.h"

// One MIDI or synthesizer event on its way from a looper to a backend: a fixed-size
// plain record, so it can pass through a ring without allocating.
struct MidiEvent {
  enum Kind : uint8 {
    kNoteOn,
    kNoteOff,
    kPitchBend,      // data1 = least significant 7 bits, data2 = most significant 7 bits
    kProgramChange,  // data1 = program; 128 and above silence the channel
    kReverb,         // data1 = reverb mode 1..6; channel unused
  };

  Kind kind = kNoteOn;
  uint8 channel = 1;  // 1..16
  uint8 data1 = 0;
  uint8 data2 = 0;
  // The moment the event belongs to: the sender's logical time, in media time (µs).
  bigtime_t when = 0;
  // The media time base `when` was told in (see MediaTimeSource), where a backend needs it.
  int32 base = 0;
};
