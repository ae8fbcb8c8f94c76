/*
 * Draws a border in shades of the box's own view colour, then clears a gap in its top edge and
 * writes the label there. The setters only store their value and ask for a redraw; the layout is
 * worked out afresh from the current font at each draw. A border value other than fancy or plain
 * leaves just the label.
 */
#include "platform/interface/Box.h"

#include <algorithm>
#include <cmath>

namespace {

// Scales first, then adds, and clamps to 0..255: 216 with factor 1 and 48 added gives 264, stored
// as 255. The result is opaque.
rgb_color Shade(rgb_color color, float factor, int add) {
  auto channel = [&](uint8 c) { return uint8(std::clamp(int(c * factor) + add, 0, 255)); };
  return {channel(color.red), channel(color.green), channel(color.blue), 255};
}

}  // namespace

BBox::BBox(BRect frame, const char* name, uint32 resizingMode, uint32 flags, uint32 border)
    : BView(frame, name, resizingMode, flags), fBorder(border) {}

BBox::~BBox() = default;

void BBox::AttachedToWindow() {
  // A box sits on its parent's panel.
  if (BView* parent = Parent()) {
    SetViewColor(parent->ViewColor());
    SetLowColor(parent->ViewColor());
  }
}

void BBox::SetLabel(const char* label) {
  // Remembers null apart from an empty string, so Label() can return null again; Draw treats both
  // as no label.
  fHasLabel = label != nullptr;
  fLabel = label ? label : "";
  Invalidate();
}

const char* BBox::Label() const { return fHasLabel ? fLabel.c_str() : nullptr; }

void BBox::SetBorder(uint32 border) {
  fBorder = border;
  Invalidate();
}

void BBox::Draw(BRect) {
  BRect bounds = Bounds();
  BFont font;
  GetFont(&font);
  float ascent, descent;
  font.GetHeight(&ascent, &descent);
  // With an ascent of 11.6 the baseline is 12 and the border's top is floor(12 - 5.8 + 0.5) = 6.
  float baseline = std::ceil(ascent);
  // The top border runs through the middle of the label.
  float top = fLabel.empty() ? 0 : std::floor(baseline - ascent / 2 + 0.5f);

  rgb_color high = HighColor();
  rgb_color back = ViewColor();
  if (fBorder == B_FANCY_BORDER) {
    // An etched line: a groove with its light edge below and right.
    SetHighColor(Shade(back, 0.5f, 0));
    // The dark frame stops one pixel short at the right and bottom, leaving room for the light
    // one, which is shifted by one pixel and drawn over it.
    StrokeRect(BRect(0, top, bounds.right - 1, bounds.bottom - 1));
    SetHighColor(Shade(back, 1.0f, 48));
    StrokeRect(BRect(1, top + 1, bounds.right, bounds.bottom));
  } else if (fBorder == B_PLAIN_BORDER) {
    SetHighColor(Shade(back, 0.5f, 0));
    StrokeRect(BRect(0, top, bounds.right, bounds.bottom));
  }

  if (!fLabel.empty()) {
    float width = font.StringWidth(fLabel.c_str());
    SetHighColor(back);
    // Erases the border behind the label, deep enough for both etched lines, with about two pixels
    // to spare on either side of the text.
    FillRect(BRect(6, 0, std::ceil(8 + width + 2), top + 2));
    SetHighColor(high);
    DrawString(fLabel.c_str(), BPoint(8, baseline));
  }
  SetHighColor(high);
}
