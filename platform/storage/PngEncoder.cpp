/*
 * Expands colour-map indices into a scaled RGBA image and has libpng compress it into the caller's
 * vector. The pixels are fully prepared before libpng starts, and its output arrives through
 * AppendToVector. Errors inside libpng jump back to the setjmp point, which frees its structures
 * and empties the output.
 */
#include "platform/storage/PngEncoder.h"

#include <png.h>

#include "platform/storage/SystemColorMap.h"

namespace {

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  // The pointer given to png_set_write_fn comes back here as the output vector.
  auto* out = static_cast<std::vector<uint8>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// The output is already in memory, so there is nothing to flush.
void FlushNothing(png_structp) {}

// libpng reports errors by longjmp; the warning handler just keeps it quiet.
void IgnoreWarning(png_structp, png_const_charp) {}

}  // namespace

status_t PngEncoder::EncodeCmap8(const uint8* bits, int32 width, int32 height, int32 scale,
                                 std::vector<uint8>* out) {
  constexpr int32 kMaxSide = 1024;
  if (bits == nullptr || out == nullptr || width <= 0 || height <= 0 || scale <= 0 ||
      width * scale > kMaxSide || height * scale > kMaxSide)
    return B_BAD_VALUE;

  const int32 outWidth = width * scale;
  const int32 outHeight = height * scale;
  std::vector<uint8> rgba(size_t(outWidth) * size_t(outHeight) * 4);
  for (int32 y = 0; y < outHeight; y++) {
    for (int32 x = 0; x < outWidth; x++) {
      // Integer division repeats each source pixel: at width 32 and scale 2, output pixel (5, 3)
      // reads column 2 of row 1, which is bits[34].
      SystemColorMap::Color c = SystemColorMap::ColorAt(bits[(y / scale) * width + x / scale]);
      uint8* p = &rgba[(size_t(y) * size_t(outWidth) + size_t(x)) * 4];
      p[0] = c.red;
      p[1] = c.green;
      p[2] = c.blue;
      p[3] = c.alpha;
    }
  }
  std::vector<png_bytep> rows(static_cast<size_t>(outHeight));
  // These pointers lead into rgba, which must not be resized before the image is written.
  for (int32 y = 0; y < outHeight; y++) rows[size_t(y)] = &rgba[size_t(y) * size_t(outWidth) * 4];

  // With no error handler given, libpng's default one prints the message and then jumps.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
  if (png == nullptr) return B_NO_MEMORY;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return B_NO_MEMORY;
  }
  out->clear();
  // png, info and both vectors are set up before this point and not reassigned after it, so they
  // are still valid when an error jumps back here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    out->clear();
    return B_ERROR;
  }
  png_set_write_fn(png, out, AppendToVector, FlushNothing);
  png_set_IHDR(png, info, png_uint_32(outWidth), png_uint_32(outHeight), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return B_OK;
}
