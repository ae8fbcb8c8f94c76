#pragma once
#include "platform/kernel/OS.h"

// A font: a family and a size in pixels. The plain font is DejaVu Sans.
class BFont {
public:
  BFont();
  explicit BFont(float size, const char* family = nullptr, bool bold = false);
  BFont(const BFont& other) = default;
  BFont& operator=(const BFont& other) = default;

  void SetSize(float size);
  float Size() const { return fSize; }
  const char* Family() const { return fFamily; }
  void SetFamily(const char* family);
  bool IsBold() const { return fBold; }

  // Width of `text` in pixels when drawn in this font.
  float StringWidth(const char* text) const;
  // Distance from the baseline to the top of the tallest glyphs, and below it.
  void GetHeight(float* ascent, float* descent) const;

  bool operator==(const BFont& other) const;
  bool operator!=(const BFont& other) const { return !(*this == other); }

private:
  float fSize;
  bool fBold;
  char fFamily[32];
};

extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
