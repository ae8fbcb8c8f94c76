/*
 * Draws a one-line file name with a change mark, shortened from the left to fit; SetFile asks for
 * a redraw only when something changed.
 */
#include "panel/TFileLabel.h"

#include <cmath>

#include "platform/interface/Font.h"

namespace {

const rgb_color kText = {255, 255, 255, 0};
constexpr float kFontSize = 9;

}  // namespace

TFileLabel::TFileLabel(BRect frame, const char* name)
    : BView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW) {}

void TFileLabel::AttachedToWindow() {
  if (BView* parent = Parent()) {
    // The parent's colour can be read only once the label has been attached to it.
    SetViewColor(parent->ViewColor());
    SetLowColor(parent->ViewColor());
  }
  SetHighColor(kText);
}

std::string TFileLabel::Text() const {
  std::string text = "File: " + (fFile.empty() ? std::string("untitled") : fFile);
  if (fChanged) text += " *";
  return text;
}

void TFileLabel::SetFile(const std::string& file, bool changed) {
  if (file == fFile && changed == fChanged) return;
  fFile = file;
  fChanged = changed;
  Invalidate();
}

void TFileLabel::Draw(BRect) {
  SetFontSize(kFontSize);
  BFont font;
  GetFont(&font);
  float ascent, descent;
  font.GetHeight(&ascent, &descent);
  const BRect bounds = Bounds();
  // A long name keeps its end, where the change mark is.
  std::string text = Text();
  // Each round swaps the first four bytes for three dots, one byte less: "File: drums" becomes
  // "...: drums", then "... drums". It stops at 8 bytes even if still too wide.
  while (text.size() > 8 && font.StringWidth(text.c_str()) > bounds.Width() - 2)
    text = "..." + text.substr(4);
  DrawString(text.c_str(),
             BPoint(1, std::floor(bounds.top + (bounds.Height() + 1 + ascent - descent) / 2)));
}
