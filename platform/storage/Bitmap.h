#pragma once
#include <vector>

#include "platform/storage/StorageDefs.h"

// An image in memory. Only the icon reader uses bitmaps, so only the 8-bit colour-mapped
// layout is kept: one byte per pixel, an index into SystemColorMap, rows without padding.
//
// Bounds are inclusive, as on a drawing surface: (0, 0) to (31, 31) is 32 pixels square.
// New bits are all SystemColorMap::kTransparentIndex.
class BBitmap {
public:
  BBitmap(float left, float top, float right, float bottom, color_space space);

  bool IsValid() const { return !fBits.empty(); }
  int32 Width() const { return fWidth; }    // in pixels
  int32 Height() const { return fHeight; }  // in pixels
  color_space ColorSpace() const { return fSpace; }
  int32 BytesPerRow() const { return fWidth; }

  void* Bits() { return fBits.data(); }
  const void* Bits() const { return fBits.data(); }
  int32 BitsLength() const { return int32(fBits.size()); }

  // Copies `length` bytes in (as many as fit); returns how many were copied.
  int32 SetBits(const void* data, int32 length);

private:
  int32 fWidth = 0;
  int32 fHeight = 0;
  color_space fSpace = B_NO_COLOR_SPACE;
  std::vector<uint8> fBits;
};
