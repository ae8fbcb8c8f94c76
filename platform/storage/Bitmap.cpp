/*
 * Sets up a bitmap's pixel storage and copies pixels into it within its bounds.
 */
#include "platform/storage/Bitmap.h"

#include <cmath>
#include <cstring>

#include "platform/storage/SystemColorMap.h"

BBitmap::BBitmap(float left, float top, float right, float bottom, color_space space) {
  // The bounds are rounded before the inclusive 1 is added: 0 to 31 gives 32.
  int32 width = int32(std::lround(right - left)) + 1;
  int32 height = int32(std::lround(bottom - top)) + 1;
  // Icons are small; anything outside a sane size is refused rather than allocated.
  constexpr int32 kMaxSide = 4096;
  // A refused bitmap keeps zero sides and no bits, so IsValid() is false.
  if (space != B_CMAP8 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
    return;
  fWidth = width;
  fHeight = height;
  fSpace = space;
  fBits.assign(size_t(width) * size_t(height), SystemColorMap::kTransparentIndex);
}

int32 BBitmap::SetBits(const void* data, int32 length) {
  if (data == nullptr || length <= 0) return 0;
  // Clamping keeps the copy inside fBits; surplus input is ignored.
  int32 count = length < BitsLength() ? length : BitsLength();
  memcpy(fBits.data(), data, size_t(count));
  return count;
}
