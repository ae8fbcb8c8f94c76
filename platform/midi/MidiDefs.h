#pragma once
// Values of the MIDI and synthesizer interfaces.

#include "platform/app/Message.h"
#include "platform/kernel/OS.h"

// The reverb modes of the built-in synthesizer.
enum reverb_mode {
  B_REVERB_NONE = 1,
  B_REVERB_CLOSET,
  B_REVERB_GARAGE,
  B_REVERB_BALLROOM,
  B_REVERB_CAVERN,
  B_REVERB_DUNGEON,
};

// The General MIDI percussion channel.
constexpr uint8 B_PERCUSSION_CHANNEL = 10;

// What an input endpoint (BMidiLocalConsumer) posts to its target.
// One message received, in the fields below (MidiMessage::AddTo writes them).
constexpr uint32 B_MIDI_EVENT = FourCC("_MEV");
// Messages wait in the endpoint's ring: the target takes them with Take() until it
// returns false; until then no other notice comes.
constexpr uint32 B_MIDI_EVENTS_WAITING = FourCC("_MEW");

// B_MIDI_EVENT's fields.
constexpr const char* B_MIDI_KIND_FIELD = "midi:kind";        // int32, MidiMessage::Kind
constexpr const char* B_MIDI_CHANNEL_FIELD = "midi:channel";  // int32, 1..16 or 0
constexpr const char* B_MIDI_DATA1_FIELD = "midi:data1";      // int32
constexpr const char* B_MIDI_DATA2_FIELD = "midi:data2";      // int32
constexpr const char* B_MIDI_VALUE_FIELD = "midi:value";      // int32, 14 bits
constexpr const char* B_MIDI_FRAME_FIELD = "midi:frame";      // int64, -1 when unknown
constexpr const char* B_MIDI_WHEN_FIELD = "midi:when";        // int64, media time (µs)
constexpr const char* B_MIDI_BASE_FIELD = "midi:base";        // int32, media time's base
constexpr const char* B_MIDI_SYSEX_FIELD = "midi:sysex";      // raw, F0 ... F7
