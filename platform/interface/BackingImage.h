#pragma once
#include <vector>

#include "platform/interface/InterfaceDefs.h"
#include "platform/interface/Rect.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

// The pixels of a window: a Cairo ARGB32 image of width + 1 by height + 1 logical pixels,
// times the scale factor (1, or 2 for dense screens). Coordinates stay logical.
class BackingImage {
public:
  BackingImage(int32 width, int32 height, float scale = 1);
  ~BackingImage();
  BackingImage(const BackingImage&) = delete;
  BackingImage& operator=(const BackingImage&) = delete;

  // Logical size in pixels.
  int32 Width() const { return fWidth; }
  int32 Height() const { return fHeight; }
  float Scale() const { return fScale; }
  int32 PixelWidth() const;
  int32 PixelHeight() const;

  // A context in logical coordinates, with nothing clipped.
  cairo_t* Context() const { return fContext; }
  cairo_surface_t* Surface() const { return fSurface; }
  // Raw pixels, 32 bits each (0xAARRGGBB in native byte order), row by row.
  const uint8* Data() const;
  int32 Stride() const;
  void MarkDirty();

  // The colour of the logical pixel, or 0,0,0,0 outside.
  rgb_color Pixel(BPoint where) const;
  rgb_color DevicePixel(int32 x, int32 y) const;
  // Copies a logical rectangle of the same-sized `source`.
  void CopyFrom(const BackingImage& source, BRect rect);
  // Packs a logical rectangle (clipped to the image) as RGB triplets, device pixels.
  void ReadRGB(BRect rect, std::vector<uint8>* rgb, int32* x, int32* y, int32* w,
               int32* h) const;
  status_t SavePNG(const char* path) const;

private:
  int32 fWidth;
  int32 fHeight;
  float fScale;
  cairo_surface_t* fSurface;
  cairo_t* fContext;
};
