#pragma once
#include <FL/Fl_Menu_Window.H>

#include <functional>
#include <string>
#include <vector>

#include "platform/interface/PopUpLayout.h"

// A pop-up menu on an X screen, laid out by PopUpLayout: one column, several columns side
// by side, or a grid that scrolls with the mouse wheel and the arrow keys. It opens with
// the marked item highlighted (and in view). A click on an item chooses it, as does a
// press on the field dragged onto an item and released there; the release of the press
// that opened the menu, over the place it opened at, leaves it open. A click outside, or
// Escape, closes it. Up and Down step through the items, Left and Right go across the
// columns, Page Up, Page Down, Home and End jump, Return and the space bar choose.
//
// Only the window's thread (the one that runs FLTK) makes and runs it.
class FltkPopUp : public Fl_Menu_Window {
public:
  struct Entry {
    std::string label;
    bool separator = false;
    bool marked = false;
    bool enabled = true;
    bool radio = false;  // a round mark; otherwise a check mark
  };

  // `buttonHeld`: the menu opens on a press whose release is still to come.
  FltkPopUp(std::vector<Entry> entries, const PopUpLayout& layout, float scale, bool buttonHeld);

  // Shows the menu and handles events (FLTK's loop goes on serving everything else) until
  // an item is chosen (its index) or the menu is dismissed (-1).
  int32 Run();

  // The items' frames on the screen as they show now; invalid for those out of view.
  std::vector<BRect> ItemsOnScreen() const;
  // Called with ItemsOnScreen() when the menu has opened and whenever it scrolls.
  void SetShownHook(std::function<void(const std::vector<BRect>&)> hook) { fShown = std::move(hook); }

  void draw() override;
  int handle(int event) override;

private:
  BPoint Local() const;
  bool Choosable(int32 index) const;
  void Highlight(int32 index, bool show);
  void Scroll(float to);
  void Step(int32 direction);
  void Across(int32 direction);
  void Finish(int32 chosen);
  // Draws an item (or separator) on `cell`, in the pop-up's own coordinates.
  void DrawItem(int32 index, BRect cell);

  std::vector<Entry> fEntries;
  PopUpLayout fLayout;
  float fScale;
  float fScroll;
  int32 fHighlight = -1;
  int32 fOpenedOver = -1;  // the item under the pointer when the menu opened
  bool fArmed;             // a release may choose
  bool fDone = false;
  int32 fChosen = -1;
  std::function<void(const std::vector<BRect>&)> fShown;
};
