/*
 * Works out the whole pop-up in the constructor; the methods called afterwards only look things up
 * in the result. Arrange turns a column height limit into a grid, and BalancedLimit calls it
 * repeatedly to find the height that evens out the columns. The constructor picks a grid, then
 * sizes the view and places the frame around an anchor item. The scroll offset is not stored here:
 * callers keep it and pass it in.
 */
#include "platform/interface/PopUpLayout.h"

#include <algorithm>
#include <cmath>

PopUpLayout::PopUpLayout(const std::vector<Item>& items, const std::vector<Metrics>& metrics,
                         const Measure& measure, BRect workArea, BRect field, int32 marked,
                         float scale)
    : fItems(items), fMeasure(measure), fScale(scale > 0 ? scale : 1) {
  const float border = kBorder * fScale;
  // Edges are inclusive, hence the + 1: a work area from 0 to 599 has 600 rows, which leaves 598
  // between borders of 1.
  const float tallest = workArea.Height() + 1 - 2 * border;
  const float widest = workArea.Width() + 1 - 2 * border;
  const float fieldWidth = field.Width() + 1;

  Grid grid;
  bool fits = false;
  for (const Metrics& m : metrics) {
    // Filling columns to the full height finds how many are needed; the second pass evens them.
    // Thirty items of 20 pixels under a limit of 500 first split 25 and 5, then 15 and 15 at a
    // limit of 300.
    grid = Arrange(m, tallest, false);
    if (grid.columns > 1) grid = Arrange(m, BalancedLimit(m, grid.columns, tallest), false);
    // A single column is accepted whatever its width.
    if (grid.columns == 1 || grid.width <= widest) {
      fMetrics = m;
      fits = true;
      break;
    }
  }
  if (!fits && !metrics.empty()) {
    // A grid of equal columns as wide as the screen allows, scrolled as a whole.
    fMetrics = metrics.front();
    // The huge limit keeps everything in one column, which yields the widest label's cell and the
    // full height. With 998 pixels available and a cell width of 300, three columns fit.
    const Grid one = Arrange(fMetrics, 1e9f, true);
    const int32 columns = std::max<int32>(1, int32(widest / std::max(1.0f, one.width)));
    grid = Arrange(fMetrics, BalancedLimit(fMetrics, columns, one.height), true);
  }
  // One column is at least as wide as the field.
  if (grid.columns == 1 && grid.width < fieldWidth) {
    // Cells of separators that are not drawn must stay invalid, so they are not widened.
    for (BRect& cell : grid.cells)
      if (cell.IsValid()) cell.right = cell.left + fieldWidth - 1;
    grid.width = fieldWidth;
  }
  fCells = grid.cells;
  fColumnOf = grid.columnOf;
  fColumns = std::max<int32>(1, grid.columns);

  // Content 900 high in a view of 598 leaves a scroll range of 302. ClampScroll uses the range
  // below, so it must be set first.
  fViewHeight = std::min(grid.height, tallest);
  fScrollRange = std::max(0.0f, grid.height - fViewHeight);
  const float width = grid.width + 2 * border, height = fViewHeight + 2 * border;

  // The item to put over the field: the marked one, else the first.
  int32 anchor = -1;
  if (marked >= 0 && marked < CountItems() && !IsSeparator(marked) && fCells[size_t(marked)].IsValid())
    anchor = marked;
  for (int32 i = 0; anchor < 0 && i < CountItems(); i++)
    if (!IsSeparator(i) && fCells[size_t(i)].IsValid()) anchor = i;
  const BRect at = anchor >= 0 ? fCells[size_t(anchor)] : BRect(0, 0, 0, 0);

  // Subtracting the anchor's place in the content and the border puts the anchor cell's corner on
  // the field's corner.
  float left = field.left - at.left - border;
  float top = field.top - at.top - border;
  if (Scrolls()) {
    top = workArea.top;
    // The offset puts the anchor's top level with field.top on the screen, as far as the scroll
    // range allows.
    fInitialScroll = ClampScroll(at.top - (field.top - workArea.top - border));
  }
  // The work area's left and top edges are applied last, so they win when the pop-up is too big
  // for both sides.
  left = std::max(workArea.left, std::min(left, workArea.right + 1 - width));
  top = std::max(workArea.top, std::min(top, workArea.bottom + 1 - height));
  fFrame = BRect(left, top, left + width - 1, top + height - 1);
}

float PopUpLayout::HeightOf(int32 index, const Metrics& metrics) const {
  return (fItems[size_t(index)].separator ? metrics.separatorHeight : metrics.itemHeight) * fScale;
}

PopUpLayout::Grid PopUpLayout::Arrange(const Metrics& metrics, float limit, bool evenWidths) const {
  Grid grid;
  const size_t count = fItems.size();
  grid.cells.assign(count, BRect());
  grid.columnOf.assign(count, 0);
  std::vector<float> tops(count, 0), labelWidths;
  int32 column = 0;
  float y = 0;
  for (size_t i = 0; i < count; i++) {
    const float h = HeightOf(int32(i), metrics);
    // The y > 0 test lets an item taller than the limit have a column to itself instead of leaving
    // an empty one before it.
    if (y > 0 && y + h > limit) {
      column++;
      y = 0;
    }
    grid.columnOf[i] = column;
    // A separator that would open a column separates nothing there.
    if (fItems[i].separator && y == 0) continue;
    tops[i] = y;
    grid.cells[i] = BRect(0, y, 0, y + h - 1);
    y += h;
    grid.height = std::max(grid.height, y);
  }
  grid.columns = count == 0 ? 0 : column + 1;

  // At least one entry, even with no items, so that max_element below has something to point at.
  std::vector<float> columnWidths(size_t(std::max<int32>(grid.columns, 1)), 0);
  for (size_t i = 0; i < count; i++) {
    if (fItems[i].separator) continue;
    const float w = std::ceil(fMeasure(int32(i), metrics.fontSize * fScale)) +
                    (kMarkGutter + kRightPadding) * fScale;
    float& widest = columnWidths[size_t(grid.columnOf[i])];
    widest = std::max(widest, w);
  }
  if (evenWidths) {
    const float widest = *std::max_element(columnWidths.begin(), columnWidths.end());
    std::fill(columnWidths.begin(), columnWidths.end(), widest);
  }
  std::vector<float> lefts(columnWidths.size(), 0);
  for (size_t c = 0; c < columnWidths.size(); c++) {
    // Each column starts where the ones before it end: widths 80 and 120 give lefts 0 and 80 and a
    // grid width of 200.
    lefts[c] = grid.width;
    grid.width += columnWidths[c];
  }
  for (size_t i = 0; i < count; i++) {
    BRect& cell = grid.cells[i];
    if (!cell.IsValid()) continue;
    const size_t c = size_t(grid.columnOf[i]);
    cell.left = lefts[c];
    cell.right = lefts[c] + columnWidths[c] - 1;
  }
  return grid;
}

float PopUpLayout::BalancedLimit(const Metrics& metrics, int32 columns, float tallest) const {
  float total = 0;
  for (size_t i = 0; i < fItems.size(); i++) total += HeightOf(int32(i), metrics);
  // The search starts from the total height shared equally among the columns and narrows towards
  // the lowest limit that keeps to the column count.
  float low = std::floor(total / std::max<int32>(columns, 1)), high = std::max(tallest, low);
  // Arrange never needs more columns for a taller limit.
  while (high - low > 0.5f) {
    const float middle = std::floor((low + high) / 2);
    if (Arrange(metrics, middle, false).columns <= columns) {
      high = middle;
    } else {
      low = middle + 1;
    }
    // low can step past a fractional high, which ends the search.
    if (low >= high) break;
  }
  return high;
}

float PopUpLayout::ClampScroll(float scroll) const {
  return std::max(0.0f, std::min(scroll, fScrollRange));
}

float PopUpLayout::ScrollToShow(int32 index, float scroll) const {
  if (index < 0 || index >= CountItems() || !fCells[size_t(index)].IsValid()) return scroll;
  const BRect cell = fCells[size_t(index)];
  if (cell.top < scroll) scroll = cell.top;
  // Applied after the top edge, so a cell taller than the view ends up aligned at its bottom. A
  // cell from 600 to 619 in a view of 200 needs scroll 619 - 200 + 1 = 420.
  if (cell.bottom > scroll + fViewHeight - 1) scroll = cell.bottom - fViewHeight + 1;
  return ClampScroll(scroll);
}

BRect PopUpLayout::ItemInView(int32 index, float scroll) const {
  if (index < 0 || index >= CountItems()) return BRect();
  const BRect cell = fCells[size_t(index)];
  if (!cell.IsValid()) return cell;
  const float border = kBorder * fScale;
  return cell.OffsetByCopy(border, border - scroll);
}

int32 PopUpLayout::ItemAt(BPoint where, float scroll) const {
  const float border = kBorder * fScale;
  // Cells scrolled out of sight still have frames, so points on the border or beyond the view are
  // refused before any cell is tested.
  if (where.y < border || where.y > border + fViewHeight - 1) return -1;
  for (int32 i = 0; i < CountItems(); i++) {
    const BRect cell = ItemInView(i, scroll);
    if (cell.IsValid() && cell.Contains(where)) return i;
  }
  return -1;
}
