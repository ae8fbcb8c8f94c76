#pragma once
#include <string>

#include "platform/interface/View.h"

class BMenu;

// A label and a pop-up menu on one line: the label left of the divider, the menu's
// current choice after it. The field is one line high: a taller frame is cut to
// kLineHeight + 1 pixels, keeping its left, top and right edges.
//
// MouseDown opens the menu and, when an item is chosen, marks it (unmarking the others
// in radio mode), shows it (when the menu takes its label from the marked item) and
// invokes it: its message goes to its target, or to the window when it has none.
class BMenuField : public BView {
public:
  static constexpr float kLineHeight = 19;

  BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
             uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
             uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
  // Deletes its menu.
  ~BMenuField() override;

  void AttachedToWindow() override;
  void Draw(BRect updateRect) override;
  void MouseDown(BPoint where) override;
  void KeyDown(const char* bytes, int32 numBytes) override;

  BMenu* Menu() const { return fMenu; }
  void SetDivider(float divider);
  float Divider() const { return fDivider; }
  const char* Label() const { return fLabel.c_str(); }
  void SetLabel(const char* label);
  // The text the field shows after the divider.
  const char* MenuLabel() const;

  // Opens the menu now (as a click does); returns the chosen item's index or -1.
  int32 OpenMenu();

private:
  friend class BMenu;
  void MenuChanged();

  std::string fLabel;
  BMenu* fMenu;
  float fDivider;
  std::string fShown;
};
