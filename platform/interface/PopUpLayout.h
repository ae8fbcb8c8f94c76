#pragma once
#include <functional>
#include <vector>

#include "platform/interface/Rect.h"
#include "platform/kernel/OS.h"

// Where the items of a pop-up menu go on the screen. A menu that fits the screen's height
// is one column. A taller one is laid out in as few columns as it needs, side by side,
// items keeping their order down each column and on into the next; when even that is too
// wide for the screen, the rows are set closer (and then the text smaller). A menu too big
// for all of these is a grid as wide as the screen that scrolls as a whole. The pop-up
// always lies inside the work area, with the marked item over the field that opened it
// where the work area allows.
//
// All figures are device pixels; the pop-up's own coordinates start at its top-left
// corner, inside its border.
class PopUpLayout {
public:
  struct Item {
    bool separator = false;
  };
  // Sizes for one way of setting the text. The layout tries them in order.
  struct Metrics {
    float fontSize;
    float itemHeight;
    float separatorHeight;
  };
  // The width of item `index`'s label at a font size.
  using Measure = std::function<float(int32 index, float fontSize)>;

  static constexpr float kBorder = 1;
  static constexpr float kMarkGutter = 18;  // left of each label, where the mark goes
  static constexpr float kRightPadding = 12;

  // `field` is the field that opens the menu, `marked` the marked item (-1: none), both
  // in screen coordinates; `scale` multiplies the margins above.
  PopUpLayout(const std::vector<Item>& items, const std::vector<Metrics>& metrics,
              const Measure& measure, BRect workArea, BRect field, int32 marked, float scale);

  // The pop-up's frame on the screen, border included.
  BRect Frame() const { return fFrame; }
  // The metrics chosen.
  const Metrics& Chosen() const { return fMetrics; }
  int32 Columns() const { return fColumns; }
  int32 CountItems() const { return int32(fCells.size()); }
  bool IsSeparator(int32 index) const { return fItems[size_t(index)].separator; }
  // Where an item lies in the pop-up's content (before scrolling); invalid for a
  // separator that starts a column (it is not drawn).
  BRect ItemFrame(int32 index) const { return fCells[size_t(index)]; }
  // The column an item is in.
  int32 ColumnOf(int32 index) const { return fColumnOf[size_t(index)]; }

  // Scrolling: the height of the content that is visible, and how far down it scrolls.
  bool Scrolls() const { return fScrollRange > 0; }
  float ViewHeight() const { return fViewHeight; }
  float ScrollRange() const { return fScrollRange; }
  // The scroll offset the pop-up opens at (0 when it does not scroll).
  float InitialScroll() const { return fInitialScroll; }
  float ClampScroll(float scroll) const;
  // The scroll offset nearest `scroll` that shows item `index` whole.
  float ScrollToShow(int32 index, float scroll) const;

  // An item's frame in the pop-up's own coordinates at a scroll offset.
  BRect ItemInView(int32 index, float scroll) const;
  // The item under a point of the pop-up's own coordinates (a separator too), or -1.
  int32 ItemAt(BPoint where, float scroll) const;

private:
  struct Grid {
    std::vector<BRect> cells;
    std::vector<int32> columnOf;
    int32 columns = 0;
    float width = 0;
    float height = 0;
  };
  // Items in column after column, none taller than `limit`; columns as wide as their
  // widest label (or all as wide as the widest label of all).
  Grid Arrange(const Metrics& metrics, float limit, bool evenWidths) const;
  // The least column height at which the items fit in `columns` columns.
  float BalancedLimit(const Metrics& metrics, int32 columns, float tallest) const;
  float HeightOf(int32 index, const Metrics& metrics) const;

  std::vector<Item> fItems;
  Measure fMeasure;
  float fScale;
  Metrics fMetrics{};
  std::vector<BRect> fCells;
  std::vector<int32> fColumnOf;
  int32 fColumns = 1;
  BRect fFrame;
  float fViewHeight = 0;
  float fScrollRange = 0;
  float fInitialScroll = 0;
};
