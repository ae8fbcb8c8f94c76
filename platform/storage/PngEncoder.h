#pragma once
#include <vector>

#include "platform/kernel/OS.h"

// Writes 8-bit colour-mapped pixels as an RGBA PNG image, in memory.
class PngEncoder {
public:
  // `bits` holds width * height indices into SystemColorMap, row by row. Each source pixel
  // becomes a `scale` x `scale` block, so a 32-pixel icon can be published at 64 pixels
  // without blurring. Returns B_OK and fills `out`, or B_BAD_VALUE / B_ERROR.
  static status_t EncodeCmap8(const uint8* bits, int32 width, int32 height, int32 scale,
                              std::vector<uint8>* out);
};
