#pragma once
#include "codes/Labels.h"
#include "platform/kernel/OS.h"

// How the clock plays, as the play-mode selector sends it (int32 "data" of "slct").
enum PlayMode : int32 {
  kPlayStep = 0,    // the Step button sounds one step while it is held
  kPlaySingle = 1,  // Start plays the steps once
  kPlayRepeat = 2,  // Start plays the steps over and over until stopped
};

constexpr int32 kPlayModes = 3;
constexpr bool IsPlayMode(int64 mode) { return mode >= kPlayStep && mode <= kPlayRepeat; }
// The modes' names, as the readout and pattern files give them.
constexpr const char* kPlayModeNames[kPlayModes] = {"Step", "Single", "Repeat"};
constexpr const char* PlayModeName(int64 mode) { return LabelAt(kPlayModeNames, mode); }
// The mode of a name, or -1.
inline int32 PlayModeOfName(const char* name) { return IndexOfLabel(kPlayModeNames, name); }
