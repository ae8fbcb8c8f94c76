#pragma once
#include <functional>
#include <vector>

#include "platform/interface/Rect.h"
#include "platform/kernel/OS.h"

// Where the items of a pop-up menu go on the screen. A menu that fits the screen's height
// is one column. A taller one is laid out in as few columns as it needs, side by side,
// items keeping their order down each column and on into the next; when even that is too
// wide for the screen, the rows are set closer (and then the text smaller). A menu too big
// for all of these is a grid as wide as the screen that scrolls as a whole, by whole rows
// (a separator there takes a row of its own), so no row shows cut; its first three items
// stay in view above it, and it opens with the marked item in view, level with the field
// where it can. The pop-up always lies inside the work area, with the marked item over the
// field that opened it where the work area allows.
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
  // Items that stay in view when the menu scrolls (the first ones that are not separators).
  static constexpr int32 kPinnedItems = 3;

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
  // separator that starts a column or lies among the items kept in view (it is not drawn).
  BRect ItemFrame(int32 index) const { return fCells[size_t(index)]; }
  // Whether an item stays in view above the grid while it scrolls.
  bool IsPinned(int32 index) const {
    return index >= 0 && index < fPinnedEnd && fCells[size_t(index)].IsValid();
  }
  // The column an item is in.
  int32 ColumnOf(int32 index) const { return fColumnOf[size_t(index)]; }

  // Scrolling: where the part that scrolls begins in the content (below the items kept in
  // view), the height of it that is visible, and how far down it scrolls.
  bool Scrolls() const { return fScrollRange > 0; }
  float GridTop() const { return fGridTop; }
  float ViewHeight() const { return fViewHeight; }
  // The height of a row in a grid that scrolls.
  float RowHeight() const { return fMetrics.itemHeight * fScale; }
  float ScrollRange() const { return fScrollRange; }
  // The scroll offset the pop-up opens at (0 when it does not scroll).
  float InitialScroll() const { return fInitialScroll; }
  float ClampScroll(float scroll) const;
  // The scroll offset nearest `scroll` that shows item `index` whole.
  float ScrollToShow(int32 index, float scroll) const;

  // An item's frame in the pop-up's own coordinates at a scroll offset.
  BRect ItemInView(int32 index, float scroll) const;
  // Whether the item shows whole at a scroll offset (a separator not drawn never does).
  bool InView(int32 index, float scroll) const;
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
  // Items from `first` on in column after column, none taller than `limit`; columns as
  // wide as their widest label (or all as wide as the widest label of all).
  Grid Arrange(const Metrics& metrics, float limit, bool evenWidths, int32 first = 0) const;
  // The least column height at which the items from `first` on fit in `columns` columns.
  float BalancedLimit(const Metrics& metrics, int32 columns, float tallest, int32 first = 0) const;
  float HeightOf(int32 index, const Metrics& metrics) const;
  // Lays out a menu too big for every other arrangement.
  void ArrangeScrolling(const Metrics& metrics, float tallest, float widest);

  std::vector<Item> fItems;
  Measure fMeasure;
  float fScale;
  Metrics fMetrics{};
  std::vector<BRect> fCells;
  std::vector<int32> fColumnOf;
  int32 fColumns = 1;
  float fWidth = 0;
  BRect fFrame;
  int32 fPinnedEnd = 0;  // the items before it are kept in view (when the grid scrolls)
  float fGridTop = 0;
  float fViewHeight = 0;
  float fScrollRange = 0;
  float fInitialScroll = 0;
};
