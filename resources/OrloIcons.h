#pragma once
#include <array>

#include "platform/kernel/OS.h"

// The application's icons, painted at compile time from OrloIconDrawing: a row of step
// lamps and a knob on the panel's dark grey. Pixels are 8-bit indices into SystemColorMap.
// The executable carries them in its icon section (see IconResourceFormat.h), where
// BAppFileInfo finds them.
namespace OrloIcons {

constexpr int kLargeSide = 32;
constexpr int kMiniSide = 16;

std::array<uint8, kLargeSide * kLargeSide> Large();
std::array<uint8, kMiniSide * kMiniSide> Mini();

}  // namespace OrloIcons
