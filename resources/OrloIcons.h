#pragma once
#include <array>

#include "platform/kernel/OS.h"

// The application's icons, drawn at compile time: on the panel's dark grey, a knob with
// its pointer and a lit lamp. Pixels are 8-bit indices into SystemColorMap. The executable
// carries them in its icon section (see IconResourceFormat.h), where BAppFileInfo finds them.
namespace OrloIcons {

constexpr int kLargeSide = 32;
constexpr int kMiniSide = 16;

std::array<uint8, kLargeSide * kLargeSide> Large();
std::array<uint8, kMiniSide * kMiniSide> Mini();

}  // namespace OrloIcons
