/*
 * Keeps a font as plain values and measures text with cairo. A BFont holds no cairo object, so it
 * copies freely; each measurement selects the face and size again on the calling thread's own
 * context. A missing family falls back to kPlainFamily and an unusable size to 10, so a font can
 * be measured as soon as it is constructed.
 */
#include "platform/interface/Font.h"

#include <cairo.h>

#include <cstring>

namespace {

constexpr const char* kPlainFamily = "DejaVu Sans";

// Text is measured on a small image of its own; one per thread, so windows measure
// without sharing anything.
cairo_t* MeasuringContext() {
  // Built at a thread's first measurement and destroyed when that thread ends.
  thread_local struct Holder {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cairo_t* context = cairo_create(surface);
    ~Holder() {
      cairo_destroy(context);
      cairo_surface_destroy(surface);
    }
  } holder;
  return holder.context;
}

const BFont sPlainFont(10);
const BFont sBoldFont(10, kPlainFamily, true);

}  // namespace

const BFont* be_plain_font = &sPlainFont;
const BFont* be_bold_font = &sBoldFont;

BFont::BFont() : BFont(10) {}

BFont::BFont(float size, const char* family, bool bold) : fSize(size > 0 ? size : 10), fBold(bold) {
  SetFamily(family);
}

void BFont::SetSize(float size) {
  // A size of zero or less is ignored and the old one stays, whereas the constructor replaces it
  // with 10.
  if (size > 0) fSize = size;
}

void BFont::SetFamily(const char* family) {
  std::strncpy(fFamily, family && *family ? family : kPlainFamily, sizeof(fFamily) - 1);
  // strncpy writes no terminator when the name fills the 31 bytes it may use, so the last byte is
  // set here.
  fFamily[sizeof(fFamily) - 1] = 0;
}

float BFont::StringWidth(const char* text) const {
  if (text == nullptr || *text == 0) return 0;
  cairo_t* context = MeasuringContext();
  cairo_select_font_face(context, fFamily, CAIRO_FONT_SLANT_NORMAL,
                         fBold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(context, fSize);
  cairo_text_extents_t extents;
  cairo_text_extents(context, text, &extents);
  // The advance, unlike the inked width, counts trailing spaces.
  return float(extents.x_advance);
}

void BFont::GetHeight(float* ascent, float* descent) const {
  cairo_t* context = MeasuringContext();
  cairo_select_font_face(context, fFamily, CAIRO_FONT_SLANT_NORMAL,
                         fBold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(context, fSize);
  cairo_font_extents_t extents;
  cairo_font_extents(context, &extents);
  if (ascent) *ascent = float(extents.ascent);
  if (descent) *descent = float(extents.descent);
}

bool BFont::operator==(const BFont& other) const {
  return fSize == other.fSize && fBold == other.fBold && std::strcmp(fFamily, other.fFamily) == 0;
}
