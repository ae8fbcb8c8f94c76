/*
 * Keeps a window's pixels in a Cairo image that is drawn on through a scaled context and read or
 * copied as raw memory. Drawing and rectangles use logical coordinates, which are turned into
 * device pixels by the scale before memory is touched. Because Cairo may hold back drawing or
 * cache pixels, direct reads come after a flush, and direct writes are followed by marking the
 * surface dirty.
 */
#include "platform/interface/BackingImage.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// Sizes below 1 become 1, and a scale below 2 becomes 1: a request for 0 by 5 at 1.5 gives an
// image of 1 by 5 device pixels.
BackingImage::BackingImage(int32 width, int32 height, float scale)
    : fWidth(std::max<int32>(width, 1)), fHeight(std::max<int32>(height, 1)),
      fScale(scale >= 2 ? 2 : 1) {
  fSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, PixelWidth(), PixelHeight());
  fContext = cairo_create(fSurface);
  // From here on the context takes logical units; at scale 2 a line one unit wide covers two
  // device pixels.
  cairo_scale(fContext, fScale, fScale);
  // Opaque black to start with; the views paint over it.
  cairo_set_source_rgb(fContext, 0, 0, 0);
  cairo_paint(fContext);
}

BackingImage::~BackingImage() {
  cairo_destroy(fContext);
  cairo_surface_destroy(fSurface);
}

int32 BackingImage::PixelWidth() const { return int32(std::lround(fWidth * fScale)); }
int32 BackingImage::PixelHeight() const { return int32(std::lround(fHeight * fScale)); }

const uint8* BackingImage::Data() const {
  // Finishes pending drawing, so that the memory behind the returned pointer is up to date.
  cairo_surface_flush(fSurface);
  return cairo_image_surface_get_data(fSurface);
}

int32 BackingImage::Stride() const { return cairo_image_surface_get_stride(fSurface); }

// Needed after writing to the pixels directly, before Cairo draws on the surface again.
void BackingImage::MarkDirty() { cairo_surface_mark_dirty(fSurface); }

rgb_color BackingImage::DevicePixel(int32 x, int32 y) const {
  if (x < 0 || y < 0 || x >= PixelWidth() || y >= PixelHeight()) return {0, 0, 0, 0};
  uint32 value;
  // Copies the four bytes out instead of casting the pointer, then splits the native-order value:
  // 0xFF102030 gives red 16, green 32, blue 48, alpha 255. The colours come back as stored, which
  // in this format means multiplied by alpha.
  std::memcpy(&value, Data() + y * Stride() + x * 4, 4);
  return {uint8(value >> 16), uint8(value >> 8), uint8(value), uint8(value >> 24)};
}

rgb_color BackingImage::Pixel(BPoint where) const {
  // Rounds down rather than towards zero, so a point just outside stays outside: at scale 2, x =
  // -0.2 becomes -1, where a plain cast would give 0.
  return DevicePixel(int32(std::floor(where.x * fScale)), int32(std::floor(where.y * fScale)));
}

namespace {

// The device pixels of a logical rectangle (edges included), clipped to the image.
void DeviceSpan(BRect rect, float scale, int32 width, int32 height, int32* x0, int32* y0,
                int32* x1, int32* y1) {
  *x0 = std::clamp<int32>(int32(std::floor(rect.left * scale)), 0, width);
  *y0 = std::clamp<int32>(int32(std::floor(rect.top * scale)), 0, height);
  *x1 = std::clamp<int32>(int32(std::ceil((rect.right + 1) * scale)), 0, width);
  *y1 = std::clamp<int32>(int32(std::ceil((rect.bottom + 1) * scale)), 0, height);
}

}  // namespace

void BackingImage::CopyFrom(const BackingImage& source, BRect rect) {
  // Compares device sizes, since the copy below uses the same pixel offsets in both images; on a
  // mismatch nothing is copied.
  if (source.PixelWidth() != PixelWidth() || source.PixelHeight() != PixelHeight()) return;
  int32 x0, y0, x1, y1;
  // The span leaves out x1 and y1. Logical columns 1 to 2 at scale 2 give x0 = 2 and x1 = 6, four
  // device pixels.
  DeviceSpan(rect, fScale, PixelWidth(), PixelHeight(), &x0, &y0, &x1, &y1);
  if (x1 <= x0 || y1 <= y0) return;
  cairo_surface_flush(fSurface);
  const uint8* from = source.Data();
  uint8* to = cairo_image_surface_get_data(fSurface);
  for (int32 y = y0; y < y1; y++) {
    // Each image steps by its own stride, as rows may be padded.
    std::memcpy(to + y * Stride() + x0 * 4, from + y * source.Stride() + x0 * 4,
                size_t(x1 - x0) * 4);
  }
  cairo_surface_mark_dirty(fSurface);
}

void BackingImage::ReadRGB(BRect rect, std::vector<uint8>* rgb, int32* x, int32* y, int32* w,
                           int32* h) const {
  int32 x0, y0, x1, y1;
  DeviceSpan(rect, fScale, PixelWidth(), PixelHeight(), &x0, &y0, &x1, &y1);
  *x = x0;
  *y = y0;
  *w = std::max(0, x1 - x0);
  *h = std::max(0, y1 - y0);
  // An empty or fully clipped rectangle gives a width or height of 0 and an empty buffer.
  // Otherwise there are three bytes per pixel with no row padding; alpha is dropped.
  rgb->resize(size_t(*w) * size_t(*h) * 3);
  const uint8* data = Data();
  uint8* out = rgb->data();
  for (int32 row = y0; row < y1; row++) {
    const uint8* in = data + row * Stride() + x0 * 4;
    for (int32 col = x0; col < x1; col++, in += 4) {
      uint32 value;
      std::memcpy(&value, in, 4);
      *out++ = uint8(value >> 16);
      *out++ = uint8(value >> 8);
      *out++ = uint8(value);
    }
  }
}

status_t BackingImage::SavePNG(const char* path) const {
  if (path == nullptr) return B_BAD_VALUE;
  cairo_surface_flush(fSurface);
  return cairo_surface_write_to_png(fSurface, path) == CAIRO_STATUS_SUCCESS ? B_OK : B_ERROR;
}
