#pragma once
#include "platform/kernel/OS.h"

class BMessage;

// One MIDI message an input endpoint received: a fixed-size plain record, so that it can
// pass from the thread that reads the port (a JACK process callback) through a ring
// without allocating. A SysEx message's bytes travel beside it (MidiInputQueue).
struct MidiMessage {
  enum Kind : uint8 {
    // Channel messages: `channel` 1..16.
    kNoteOff,          // data1 = note, data2 = release velocity
    kNoteOn,           // data1 = note, data2 = velocity, 1..127 (0 arrives as kNoteOff)
    kPolyPressure,     // data1 = note, data2 = pressure
    kControlChange,    // data1 = controller, data2 = value
    kProgramChange,    // data1 = program
    kChannelPressure,  // data1 = pressure
    kPitchBend,        // value = 0..16383, 8192 the centre (data1 = LSB, data2 = MSB)
    // System common messages.
    kSysEx,         // `size` bytes, F0 first and F7 last
    kTimeCode,      // F1: data1 = the quarter frame's byte
    kSongPosition,  // F2: value = sixteenths from the song's start (data1 = LSB, data2 = MSB)
    kSongSelect,    // F3: data1 = song
    kTuneRequest,   // F6
    // System real-time messages.
    kClock,          // F8
    kStart,          // FA
    kContinue,       // FB
    kStop,           // FC
    kActiveSensing,  // FE
    kReset,          // FF
  };

  Kind kind = kNoteOn;
  uint8 channel = 0;  // 1..16 for channel messages, else 0
  uint8 data1 = 0;
  uint8 data2 = 0;
  uint16 value = 0;   // pitch bend and song position: the 14-bit value
  uint32 size = 0;    // kSysEx: its length in bytes
  // JACK: the absolute frame it arrived at (the period's first frame plus the event's
  // offset), counted without wrapping, so its low 32 bits are JACK's frame time. -1 where
  // the service counts no frames (the ALSA sequencer).
  int64 frame = -1;
  // Its moment in media time (µs, see MediaTimeSource), and the base that moment belongs to.
  bigtime_t when = 0;
  int32 base = 0;

  bool IsChannelMessage() const { return kind <= kPitchBend; }
  bool IsRealTime() const { return kind >= kClock; }
  // The status byte it had on the wire (with the channel for channel messages).
  uint8 Status() const;

  // As a message's fields (B_MIDI_EVENT's, see MidiDefs.h), the SysEx bytes included, and
  // back. From fails (B_BAD_VALUE) on a message without a valid kind.
  void AddTo(BMessage* message, const uint8* sysex = nullptr) const;
  static status_t From(const BMessage& message, MidiMessage* midi);
};
