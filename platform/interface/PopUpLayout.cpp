/*
 * Works out a pop-up's frame and item cells once, in the constructor, and answers later queries
 * from those stored results. The constructor runs Arrange on each set of metrics and keeps the
 * first grid that fits, with BalancedLimit evening out its columns; when none fits,
 * ArrangeScrolling builds the scrolling grid instead. Cells are kept in content coordinates,
 * without border or scroll, and an invalid cell marks an item that is not drawn. The current
 * scroll offset is not stored: callers pass it to ItemInView, InView and ItemAt, so one layout
 * serves every offset.
 */
#include "platform/interface/PopUpLayout.h"

#include <algorithm>
#include <cmath>

PopUpLayout::PopUpLayout(const std::vector<Item>& items, const std::vector<Metrics>& metrics,
                         const Measure& measure, BRect workArea, BRect field, int32 marked,
                         float scale)
    : fItems(items), fMeasure(measure), fScale(scale > 0 ? scale : 1) {
  const float border = kBorder * fScale;
  // Rect edges are inclusive, hence the + 1: at scale 1 a work area from 0 to 799 is 800 pixels
  // high and leaves 798 inside the borders.
  const float tallest = workArea.Height() + 1 - 2 * border;
  const float widest = workArea.Width() + 1 - 2 * border;
  const float fieldWidth = field.Width() + 1;

  Grid grid;
  bool fits = false;
  for (const Metrics& m : metrics) {
    grid = Arrange(m, tallest, false);
    // The first pass finds how many columns are needed, this one evens their heights. Regrouping
    // the items can change the column widths, so the width test must come afterwards.
    if (grid.columns > 1) grid = Arrange(m, BalancedLimit(m, grid.columns, tallest), false);
    if (grid.columns == 1 || grid.width <= widest) {
      fMetrics = m;
      fits = true;
      break;
    }
  }
  if (!fits && !metrics.empty()) {
    ArrangeScrolling(metrics.front(), tallest, widest);
  } else {
    // One column is at least as wide as the field.
    if (grid.columns == 1 && grid.width < fieldWidth) {
      for (BRect& cell : grid.cells)
        if (cell.IsValid()) cell.right = cell.left + fieldWidth - 1;
      grid.width = fieldWidth;
    }
    fCells = grid.cells;
    fColumnOf = grid.columnOf;
    fColumns = std::max<int32>(1, grid.columns);
    fWidth = grid.width;
    fViewHeight = std::min(grid.height, tallest);
    fScrollRange = std::max(0.0f, grid.height - fViewHeight);
  }
  const float width = fWidth + 2 * border, height = fGridTop + fViewHeight + 2 * border;

  // The item to put over the field: the marked one, else the first.
  int32 anchor = -1;
  if (marked >= 0 && marked < CountItems() && !IsSeparator(marked) && fCells[size_t(marked)].IsValid())
    anchor = marked;
  for (int32 i = 0; anchor < 0 && i < CountItems(); i++)
    if (!IsSeparator(i) && fCells[size_t(i)].IsValid()) anchor = i;
  const BRect at = anchor >= 0 ? fCells[size_t(anchor)] : BRect(0, 0, 0, 0);

  // Solved so that border plus cell offset lands on the field: with field.top 300, a cell at 40
  // and a border of 1, top is 259 and the item shows at 259 + 1 + 40 = 300.
  float left = field.left - at.left - border;
  float top = field.top - at.top - border;
  // Here the frame starts at the top of the work area, so the scroll offset has to bring the item
  // to the field. A pinned anchor ignores scrolling and leaves the offset 0.
  if (Scrolls()) {
    top = workArea.top;
    // The marked item level with the field, to the nearest row, and whole in view.
    if (anchor >= 0 && !IsPinned(anchor))
      fInitialScroll = ScrollToShow(anchor, ClampScroll(at.top - (field.top - workArea.top - border)));
  }
  // The outer max wins when the pop-up is larger than the work area, so its left and top edges
  // stay inside and the excess runs off the far side.
  left = std::max(workArea.left, std::min(left, workArea.right + 1 - width));
  top = std::max(workArea.top, std::min(top, workArea.bottom + 1 - height));
  fFrame = BRect(left, top, left + width - 1, top + height - 1);
}

// A grid of equal columns as wide as the screen allows, scrolled as a whole by whole rows:
// a separator takes a row, so every cell begins on one. The first items, kept in view, go
// in a row (or rows) of their own above it, with a separator's gap below them.
void PopUpLayout::ArrangeScrolling(const Metrics& metrics, float tallest, float widest) {
  // Must be set before RowHeight is called, which reads it.
  fMetrics = metrics;
  Metrics rows = metrics;
  rows.separatorHeight = rows.itemHeight;
  const float rowHeight = RowHeight();
  const int32 count = int32(fItems.size());
  // Ends just past the third item that is not a separator: for A, separator, B, C, D it stops at
  // 4. The separator passed on the way gets no cell.
  for (int32 pinned = 0; fPinnedEnd < count && pinned < kPinnedItems; fPinnedEnd++)
    if (!fItems[size_t(fPinnedEnd)].separator) pinned++;

  // Every column as wide as the widest label of all, the pinned ones' too.
  const Grid one = Arrange(rows, 1e9f, true, fPinnedEnd);
  const float columnWidth = std::max(1.0f, one.width);
  const int32 columns = std::max<int32>(1, int32(widest / columnWidth));
  // The height of everything in one column is the upper bound here, not the work area's, because
  // the excess is scrolled.
  Grid grid = Arrange(rows, BalancedLimit(rows, columns, one.height, fPinnedEnd), true, fPinnedEnd);
  fColumns = std::max<int32>(1, grid.columns);

  int32 placed = 0;
  // Pinned items run across rather than down: with two columns the first two share a row and the
  // third starts another, so fGridTop counts two rows.
  for (int32 i = 0; i < fPinnedEnd; i++) {
    if (fItems[size_t(i)].separator) continue;
    const int32 column = placed % fColumns;
    const float y = float(placed / fColumns) * rowHeight;
    grid.cells[size_t(i)] = BRect(float(column) * columnWidth, y,
                                  float(column + 1) * columnWidth - 1, y + rowHeight - 1);
    grid.columnOf[size_t(i)] = column;
    placed++;
  }
  if (placed > 0)
    fGridTop = float((placed + fColumns - 1) / fColumns) * rowHeight +
               std::round(metrics.separatorHeight * fScale);
  for (int32 i = fPinnedEnd; i < count; i++)
    if (grid.cells[size_t(i)].IsValid()) grid.cells[size_t(i)].OffsetBy(0, fGridTop);

  fCells = grid.cells;
  fColumnOf = grid.columnOf;
  fWidth = float(fColumns) * columnWidth;
  // Rounded down to whole rows but at least one: 655 pixels left with rows of 20 give 640. The
  // scroll range is then a whole number of rows too.
  const float room = std::max(rowHeight, std::floor((tallest - fGridTop) / rowHeight) * rowHeight);
  fViewHeight = std::min(grid.height, room);
  fScrollRange = std::max(0.0f, grid.height - fViewHeight);
}

float PopUpLayout::HeightOf(int32 index, const Metrics& metrics) const {
  return (fItems[size_t(index)].separator ? metrics.separatorHeight : metrics.itemHeight) * fScale;
}

PopUpLayout::Grid PopUpLayout::Arrange(const Metrics& metrics, float limit, bool evenWidths,
                                       int32 first) const {
  Grid grid;
  const size_t count = fItems.size(), from = size_t(std::max<int32>(0, first));
  grid.cells.assign(count, BRect());
  grid.columnOf.assign(count, 0);
  int32 column = 0;
  float y = 0;
  for (size_t i = from; i < count; i++) {
    const float h = HeightOf(int32(i), metrics);
    // The y > 0 test lets an item taller than the limit have a column to itself instead of opening
    // empty ones before it.
    if (y > 0 && y + h > limit) {
      column++;
      y = 0;
    }
    grid.columnOf[i] = column;
    // A separator that would open a column separates nothing there.
    if (fItems[i].separator && y == 0) continue;
    // Left and right are placeholders until the column widths are known, but the cell must already
    // be valid, since the last loop skips invalid ones.
    grid.cells[i] = BRect(0, y, 0, y + h - 1);
    y += h;
    grid.height = std::max(grid.height, y);
  }
  grid.columns = count <= from ? 0 : column + 1;

  std::vector<float> columnWidths(size_t(std::max<int32>(grid.columns, 1)), 0);
  float widestOfAll = 0;
  for (size_t i = 0; i < count; i++) {
    if (fItems[i].separator) continue;
    const float w = std::ceil(fMeasure(int32(i), metrics.fontSize * fScale)) +
                    (kMarkGutter + kRightPadding) * fScale;
    widestOfAll = std::max(widestOfAll, w);
    // Items before `first` count towards the widest label of all, but not towards any single
    // column's width.
    if (i < from) continue;
    float& widest = columnWidths[size_t(grid.columnOf[i])];
    widest = std::max(widest, w);
  }
  if (evenWidths) std::fill(columnWidths.begin(), columnWidths.end(), widestOfAll);
  std::vector<float> lefts(columnWidths.size(), 0);
  for (size_t c = 0; c < columnWidths.size(); c++) {
    lefts[c] = grid.width;
    grid.width += columnWidths[c];
  }
  for (size_t i = from; i < count; i++) {
    BRect& cell = grid.cells[i];
    if (!cell.IsValid()) continue;
    const size_t c = size_t(grid.columnOf[i]);
    cell.left = lefts[c];
    cell.right = lefts[c] + columnWidths[c] - 1;
  }
  return grid;
}

float PopUpLayout::BalancedLimit(const Metrics& metrics, int32 columns, float tallest,
                                 int32 first) const {
  float total = 0;
  for (size_t i = size_t(std::max<int32>(0, first)); i < fItems.size(); i++)
    total += HeightOf(int32(i), metrics);
  // Binary search over whole heights. Eleven rows of 20 in three columns with tallest 100 search
  // from 73 to 100 and end at 80, giving columns of 4, 4 and 3 instead of 5, 5 and 1.
  float low = std::floor(total / std::max<int32>(columns, 1)), high = std::max(tallest, low);
  // Arrange never needs more columns for a taller limit.
  while (high - low > 0.5f) {
    const float middle = std::floor((low + high) / 2);
    if (Arrange(metrics, middle, false, first).columns <= columns) {
      high = middle;
    } else {
      low = middle + 1;
    }
    if (low >= high) break;
  }
  return high;
}

// Whole rows only, when the grid scrolls.
float PopUpLayout::ClampScroll(float scroll) const {
  if (fScrollRange <= 0) return 0;
  const float row = RowHeight();
  if (row > 0) scroll = std::round(scroll / row) * row;
  return std::max(0.0f, std::min(scroll, fScrollRange));
}

float PopUpLayout::ScrollToShow(int32 index, float scroll) const {
  if (index < 0 || index >= CountItems() || !fCells[size_t(index)].IsValid() || IsPinned(index))
    return scroll;
  const float top = fCells[size_t(index)].top - fGridTop;
  const float bottom = fCells[size_t(index)].bottom - fGridTop;
  if (top < scroll) scroll = top;
  // With a view 100 high at scroll 0, a cell from 120 to 139 gives 139 - 100 + 1 = 40, which makes
  // it the last row shown.
  if (bottom > scroll + fViewHeight - 1) scroll = bottom - fViewHeight + 1;
  return ClampScroll(scroll);
}

BRect PopUpLayout::ItemInView(int32 index, float scroll) const {
  if (index < 0 || index >= CountItems()) return BRect();
  const BRect cell = fCells[size_t(index)];
  if (!cell.IsValid()) return cell;
  const float border = kBorder * fScale;
  return cell.OffsetByCopy(border, border - (IsPinned(index) ? 0 : scroll));
}

bool PopUpLayout::InView(int32 index, float scroll) const {
  const BRect cell = ItemInView(index, scroll);
  if (!cell.IsValid()) return false;
  if (IsPinned(index)) return true;
  const float top = kBorder * fScale + fGridTop;
  return cell.top >= top && cell.bottom <= top + fViewHeight - 1;
}

int32 PopUpLayout::ItemAt(BPoint where, float scroll) const {
  const float top = kBorder * fScale + fGridTop;
  // Grid cells scrolled up can share coordinates with the pinned rows or the gap below them, so
  // they count only when the point is inside the visible grid.
  const bool inGrid = where.y >= top && where.y <= top + fViewHeight - 1;
  for (int32 i = 0; i < CountItems(); i++) {
    if (!IsPinned(i) && !inGrid) continue;
    const BRect cell = ItemInView(i, scroll);
    if (cell.IsValid() && cell.Contains(where)) return i;
  }
  return -1;
}
