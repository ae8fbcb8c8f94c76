#pragma once
#include "codes/Labels.h"
#include "platform/kernel/OS.h"

// The synthesizer's reverb, as the Reverb menu sends it (int16 "Reverb" of "rvrb"); the
// numbers are the synthesizer's own (reverb_mode).
enum ReverbMode : int16 {
  kReverbNone = 1,
  kReverbCloset = 2,
  kReverbGarage = 3,
  kReverbBallroom = 4,  // the reverb the instrument starts with
  kReverbCavern = 5,
  kReverbDungeon = 6,
};

constexpr int16 kStartingReverb = kReverbBallroom;
constexpr bool IsReverb(int64 mode) { return mode >= kReverbNone && mode <= kReverbDungeon; }

// The reverbs' labels in the order of their numbers, as the menu shows them and pattern
// files name them.
constexpr const char* kReverbLabels[] = {"None",     "Closet", "Garage",
                                         "Ballroom", "Cavern", "Dungeon"};
constexpr const char* ReverbLabel(int64 mode) { return LabelAt(kReverbLabels, mode - kReverbNone); }
// The reverb of a label, or 0.
inline int16 ReverbOfLabel(const char* label) {
  const int32 index = IndexOfLabel(kReverbLabels, label);
  return index < 0 ? int16(0) : int16(kReverbNone + index);
}
