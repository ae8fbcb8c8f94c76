/*
 * Draws a label and a button on one line, and lets the user choose an item from the menu behind
 * the button. A click, Space or Enter goes to OpenMenu, which has the display show the pop-up,
 * then updates the mark and fShown before the item sends its message. fShown is a copy of the last
 * chosen label; MenuLabel falls back on it when nothing is marked, and Draw paints what MenuLabel
 * returns. The menu points back at its field from the constructor until the destructor.
 */
#include "platform/interface/MenuField.h"

#include <cmath>
#include <string>

#include "platform/interface/DisplayBackend.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/PopUpMenu.h"
#include "platform/interface/Window.h"

namespace {

constexpr rgb_color kButtonFace = {34, 34, 34, 255};
constexpr rgb_color kButtonRim = {112, 112, 112, 255};
constexpr rgb_color kButtonText = {235, 235, 235, 255};
constexpr rgb_color kArrow = {190, 190, 190, 255};

// Height() is bottom - top, so a limit of 19 leaves 20 pixel rows: a frame from 0 to 30 becomes 0
// to 19. Shorter frames pass unchanged.
BRect OneLine(BRect frame) {
  if (frame.Height() > BMenuField::kLineHeight) frame.bottom = frame.top + BMenuField::kLineHeight;
  return frame;
}

// The longest start of `text` (with an ellipsis when cut) no wider than `width`.
std::string Fit(const BFont& font, const char* text, float width) {
  std::string fitted = text;
  if (font.StringWidth(fitted.c_str()) <= width) return fitted;
  // Shortens the text step by step and measures it again with the ellipsis added. When not even
  // the ellipsis fits, the result is empty.
  while (!fitted.empty()) {
    fitted.pop_back();
    std::string candidate = fitted + "\xe2\x80\xa6";
    if (font.StringWidth(candidate.c_str()) <= width) return candidate;
  }
  return fitted;
}

}  // namespace

// The field takes ownership of the menu and makes an empty pop-up when given null. The divider
// sits 5 pixels past the label's measured width, or at 0 when there is no label.
BMenuField::BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
                       uint32 resizingMode, uint32 flags)
    : BView(OneLine(frame), name, resizingMode, flags),
      fLabel(label ? label : ""),
      fMenu(menu ? menu : new BPopUpMenu("")),
      fDivider(label && *label ? StringWidth(label) + 5 : 0) {
  fMenu->fField = this;
}

BMenuField::~BMenuField() {
  // Cleared first, so that the menu's destructor runs with no field to call back.
  fMenu->fField = nullptr;
  delete fMenu;
}

void BMenuField::AttachedToWindow() {
  // The parent's colour is known only once the view is in a tree. DrawTree then paints the field's
  // background in it.
  if (BView* parent = Parent()) {
    SetViewColor(parent->ViewColor());
    SetLowColor(parent->ViewColor());
  }
}

void BMenuField::SetDivider(float divider) {
  fDivider = divider;
  Invalidate();
}

void BMenuField::SetLabel(const char* label) {
  fLabel = label ? label : "";
  Invalidate();
}

// Only reads, so another thread may ask for the label while the window draws it; the last
// choice is remembered on the window's thread, where items are marked.
const char* BMenuField::MenuLabel() const {
  if (fMenu->IsLabelFromMarked()) {
    if (BMenuItem* marked = fMenu->FindMarked()) return marked->Label();
    // With nothing marked the field goes on showing the last choice.
    if (!fShown.empty()) return fShown.c_str();
  }
  // Reached when the menu does not take its label from the marked item, or when nothing was ever
  // chosen.
  return fMenu->Name();
}

void BMenuField::MenuChanged() {
  // A copy, so the text outlasts the mark; with nothing marked the old text stays.
  if (BMenuItem* marked = fMenu->FindMarked()) fShown = marked->Label();
  Invalidate();
}

void BMenuField::Draw(BRect) {
  BRect bounds = Bounds();
  BFont font;
  GetFont(&font);
  float ascent, descent;
  font.GetHeight(&ascent, &descent);
  // Centres the text's ascent and descent in the rows. With 20 rows, ascent 10 and descent 3 this
  // is floor((20 + 7) / 2) = 13.
  float baseline = std::floor(bounds.top + (bounds.Height() + 1 + ascent - descent) / 2);

  if (!fLabel.empty() && fDivider > 2) {
    std::string label = Fit(font, fLabel.c_str(), fDivider - 2);
    DrawString(label.c_str(), BPoint(1, baseline));
  }

  BRect button(fDivider, bounds.top + 1, bounds.right - 1, bounds.bottom - 1);
  if (!button.IsValid() || button.Width() < 8) return;
  // The button's drawing changes the high colour, so it is kept here and put back at the end. The
  // label above is drawn in the view's own colour.
  rgb_color high = HighColor();
  SetHighColor(kButtonFace);
  FillRoundRect(button, 3, 3);
  SetHighColor(kButtonRim);
  StrokeRoundRect(button, 3, 3);

  float arrowX = button.right - 9;
  SetHighColor(kArrow);
  float middle = std::floor((button.top + button.bottom) / 2);
  FillTriangle(BPoint(arrowX - 3, middle - 1), BPoint(arrowX + 3, middle - 1),
               BPoint(arrowX, middle + 2));

  SetHighColor(kButtonText);
  // The text starts 5 pixels inside the button and stops 3 before the arrow's left corner. A
  // button from 0 to 100 has arrowX 91 and leaves 91 - 6 - 5 = 80 pixels.
  std::string shown = Fit(font, MenuLabel(), arrowX - 6 - (button.left + 5));
  DrawString(shown.c_str(), BPoint(button.left + 5, baseline));
  SetHighColor(high);
}

int32 BMenuField::OpenMenu() {
  BWindow* window = Window();
  if (window == nullptr) return -1;
  BRect bounds = Bounds();
  BRect around = ConvertToWindow(BRect(fDivider, bounds.top, bounds.right, bounds.bottom));
  int32 index = window->Display()->OpenPopUp(window, fMenu, around);
  BMenuItem* item = fMenu->ItemAt(index);
  // Without a usable choice, the mark, the shown text and the item's message are all left alone.
  if (item == nullptr || item->IsSeparator() || !item->IsEnabled()) return -1;
  if (fMenu->IsRadioMode()) item->SetMarked(true);
  // Set here as well because SetMarked does nothing for an item already marked, and outside radio
  // mode no mark is changed.
  if (fMenu->IsLabelFromMarked()) fShown = item->Label();
  Invalidate();
  // Sent last, so a receiver that looks at the field finds the new choice in place.
  item->Invoke();
  return index;
}

void BMenuField::MouseDown(BPoint) { OpenMenu(); }

void BMenuField::KeyDown(const char* bytes, int32 numBytes) {
  if (numBytes == 1 && (bytes[0] == B_SPACE || bytes[0] == B_ENTER)) OpenMenu();
}
