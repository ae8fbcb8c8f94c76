#pragma once
// Values of the MIDI and synthesizer interfaces.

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
