// Where a pop-up menu's items go: one column when the menu fits the screen, columns side
// by side when it does not, a scrolling grid when even those do not fit; always inside the
// work area, items in their order, the marked one over the field where there is room.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/interface/PopUpLayout.h"

namespace {

const std::vector<PopUpLayout::Metrics> kMetrics = {{12, 20, 9}, {12, 16, 7}, {11, 15, 7}};

// A menu like row C's: 134 items and 3 separators, labels of 3 to 23 characters.
struct Menu {
  std::vector<PopUpLayout::Item> items;
  std::vector<int> lengths;  // characters; 0 for a separator
  int32 Add(int length) {
    items.push_back(PopUpLayout::Item{length == 0});
    lengths.push_back(length);
    return int32(items.size()) - 1;
  }
  // Roughly the widths of the desktop's sans font: 7.4 px a character at 12 px.
  float Width(int32 index, float fontSize) const {
    return float(lengths[size_t(index)]) * 0.62f * fontSize;
  }
};

Menu RowCMenu(int32* marked) {
  Menu menu;
  menu.Add(3);  // "off"
  menu.Add(7);  // "midiout"
  menu.Add(0);
  for (int i = 0; i < 4; i++) menu.Add(15);  // the velocity and clock roles
  menu.Add(0);
  menu.Add(10);  // "Percussion"
  menu.Add(0);
  for (int program = 0; program < 127; program++) {
    const int32 at = menu.Add(program >= 24 && program < 32 ? 23 : 8 + program % 12);
    if (program == 113) *marked = at;
  }
  return menu;
}

// Row A's (and B's): "off", "midiout", "Percussion" and the 128 programs, in three groups.
Menu RowAMenu(int32* marked) {
  Menu menu;
  menu.Add(3);
  menu.Add(7);
  menu.Add(0);
  menu.Add(10);
  menu.Add(0);
  for (int program = 0; program < 128; program++) {
    const int32 at = menu.Add(program >= 24 && program < 32 ? 23 : 8 + program % 12);
    if (program == 80) *marked = at;
  }
  return menu;
}

PopUpLayout Lay(const Menu& menu, BRect work, BRect field, int32 marked, float scale = 1) {
  return PopUpLayout(
      menu.items, kMetrics, [&](int32 i, float size) { return menu.Width(i, size); }, work,
      field, marked, scale);
}

BRect OnScreen(const PopUpLayout& layout, int32 index, float scroll) {
  return layout.ItemInView(index, scroll).OffsetByCopy(layout.Frame().LeftTop());
}

// Every item lies inside the pop-up and the work area, none overlaps another, and they
// follow each other down a column and on into the next.
void ExpectWholeAndInOrder(const PopUpLayout& layout, BRect work, const char* name) {
  SCOPED_TRACE(name);
  EXPECT_TRUE(work.Contains(layout.Frame()));
  BRect previous;
  int32 previousColumn = 0;
  for (int32 i = 0; i < layout.CountItems(); i++) {
    const BRect cell = layout.ItemFrame(i);
    if (!cell.IsValid()) {
      EXPECT_TRUE(layout.IsSeparator(i)) << "item " << i << " has no place";
      continue;
    }
    if (!layout.Scrolls()) EXPECT_TRUE(work.Contains(OnScreen(layout, i, 0))) << "item " << i;
    if (layout.IsPinned(i)) {
      EXPECT_LT(cell.bottom, layout.GridTop()) << "item " << i << " is kept above the grid";
      continue;
    }
    if (previous.IsValid()) {
      const int32 column = layout.ColumnOf(i);
      if (column == previousColumn) {
        EXPECT_EQ(cell.top, previous.bottom + 1) << "item " << i << " follows the one above";
        EXPECT_EQ(cell.left, previous.left);
      } else {
        EXPECT_EQ(column, previousColumn + 1) << "item " << i;
        EXPECT_EQ(cell.top, layout.GridTop()) << "item " << i << " opens its column";
        EXPECT_GT(cell.left, previous.right) << "item " << i;
      }
    }
    previous = cell;
    previousColumn = layout.ColumnOf(i);
  }
}

TEST(PopUpLayout, LongMenusGoIntoColumnsThatFitTheScreen) {
  int32 marked = -1;
  const Menu menu = RowCMenu(&marked);
  const struct {
    const char* name;
    BRect work;
    BRect field;  // the row C field of a panel near the screen's top left
  } cases[] = {
      {"1280 x 800", BRect(0, 0, 1279, 799), BRect(25, 289, 204, 306)},
      {"800 x 600", BRect(0, 0, 799, 599), BRect(25, 289, 204, 306)},
      {"800 x 600, panel at the bottom right", BRect(0, 0, 799, 599), BRect(600, 560, 779, 577)},
      {"a work area below a top bar", BRect(0, 28, 1279, 799), BRect(25, 289, 204, 306)},
  };
  for (const auto& c : cases) {
    const PopUpLayout layout = Lay(menu, c.work, c.field, marked);
    EXPECT_FALSE(layout.Scrolls()) << c.name;
    EXPECT_GT(layout.Columns(), 1) << c.name;
    ExpectWholeAndInOrder(layout, c.work, c.name);
  }
  // On the larger screen the rows stay comfortable.
  EXPECT_EQ(Lay(menu, BRect(0, 0, 1279, 799), BRect(25, 289, 204, 306), marked).Chosen().itemHeight,
            20);
}

TEST(PopUpLayout, AShortMenuOpensWithTheMarkedItemOverTheField) {
  Menu menu;
  for (int length : {4, 6, 6, 8, 6, 7}) menu.Add(length);
  const BRect work(0, 0, 799, 599);
  const struct {
    const char* name;
    BRect field;
    bool overField;
  } cases[] = {
      {"middle of the screen", BRect(300, 300, 409, 317), true},
      {"at the top: pushed down into the screen", BRect(300, 0, 409, 17), false},
      {"at the bottom: pushed up", BRect(300, 585, 409, 599), false},
      {"at the right edge: pushed left", BRect(760, 300, 869, 317), false},
  };
  for (const auto& c : cases) {
    const PopUpLayout layout = Lay(menu, work, c.field, 3);
    EXPECT_EQ(layout.Columns(), 1) << c.name;
    ExpectWholeAndInOrder(layout, work, c.name);
    EXPECT_GE(layout.Frame().Width() + 1, 110) << c.name << ": as wide as the field";
    if (c.overField) EXPECT_EQ(OnScreen(layout, 3, 0).LeftTop(), c.field.LeftTop()) << c.name;
  }
}

// A screen too small for any arrangement: the grid scrolls, opening with the marked item
// in view over the field, and scrolls to show any item.
TEST(PopUpLayout, AMenuTooBigForTheScreenScrollsWithTheMarkedItemInView) {
  int32 marked = -1;
  const Menu menu = RowCMenu(&marked);
  const BRect work(0, 0, 399, 299);
  const BRect field(25, 150, 204, 167);
  const PopUpLayout layout = Lay(menu, work, field, marked);
  ASSERT_TRUE(layout.Scrolls());
  ExpectWholeAndInOrder(layout, work, "400 x 300");
  EXPECT_GT(layout.Frame().Height() + 1, 300 - layout.RowHeight()) << "the screen's height, in whole rows";

  const BRect shown = OnScreen(layout, marked, layout.InitialScroll());
  EXPECT_TRUE(layout.Frame().Contains(shown));
  EXPECT_LE(std::fabs(shown.top - field.top), layout.RowHeight() / 2)
      << "the marked item opens over the field, to the nearest row";

  for (int32 item : {int32(0), int32(layout.CountItems() - 1)}) {
    const float scroll = layout.ScrollToShow(item, layout.InitialScroll());
    EXPECT_TRUE(layout.Frame().Contains(OnScreen(layout, item, scroll))) << "item " << item;
    const BRect at = layout.ItemInView(item, scroll);
    EXPECT_EQ(layout.ItemAt(BPoint(at.left + 5, at.top + 5), scroll), item);
  }
}

// Whether an item shows whole at a scroll offset: the points at two of its corners both
// find it.
bool ShownWhole(const PopUpLayout& layout, int32 index, float scroll) {
  const BRect at = layout.ItemInView(index, scroll);
  return at.IsValid() && layout.ItemAt(at.LeftTop(), scroll) == index &&
         layout.ItemAt(at.RightBottom(), scroll) == index;
}

// The row menus on screens of four sizes, at the normal scale and doubled: where a menu
// scrolls, it scrolls by whole rows, so no row shows cut at any offset it opens at or the
// wheel and the keys take it to; it opens with the marked item and the first three in view.
TEST(PopUpLayout, ScrollingMenusCutNoRowAndOpenWithTheFirstItemsAndTheMarkedOneInView) {
  int32 markedA = -1, markedC = -1;
  const Menu rowA = RowAMenu(&markedA), rowC = RowCMenu(&markedC);
  const struct {
    const char* name;
    const Menu* menu;
    int32 marked;
    int32 first[3];
  } menus[] = {{"row A", &rowA, markedA, {0, 1, 3}}, {"row C", &rowC, markedC, {0, 1, 3}}};
  const struct {
    int width, height;
  } screens[] = {{1280, 800}, {800, 600}, {640, 400}, {400, 300}};
  int scrolling = 0;
  for (const auto& m : menus) {
    for (const auto& screen : screens) {
      for (float scale : {1.0f, 2.0f}) {
        // At twice the size the longest name is wider than the smallest screen.
        if (scale == 2 && screen.width < 640) continue;
        const std::string name = std::string(m.name) + ", " + std::to_string(screen.width) +
                                 " x " + std::to_string(screen.height) + " at scale " +
                                 std::to_string(int(scale));
        SCOPED_TRACE(name);
        const BRect work(0, 0, float(screen.width - 1), float(screen.height - 1));
        // The row field of a panel at the screen's top left, inside the screen.
        BRect field(25 * scale, 289 * scale, 205 * scale - 1, 307 * scale - 1);
        if (field.bottom > work.bottom) field.OffsetBy(0, work.bottom - field.bottom);
        const PopUpLayout layout = Lay(*m.menu, work, field, m.marked, scale);
        ExpectWholeAndInOrder(layout, work, name.c_str());
        if (layout.Scrolls()) scrolling++;

        const float opened = layout.InitialScroll();
        EXPECT_TRUE(ShownWhole(layout, m.marked, opened)) << "the marked item";
        for (int32 item : m.first) EXPECT_TRUE(ShownWhole(layout, item, opened)) << "item " << item;

        const float row = layout.RowHeight();
        const float offsets[] = {opened, layout.ClampScroll(opened + 3 * row),
                                 layout.ClampScroll(opened - 3 * row),
                                 layout.ScrollToShow(layout.CountItems() - 1, opened),
                                 layout.ScrollToShow(m.first[2] + 2, opened)};
        for (float scroll : offsets) {
          for (int32 i = 0; i < layout.CountItems(); i++) {
            const BRect at = layout.ItemInView(i, scroll);
            if (!at.IsValid()) continue;
            const bool top = layout.ItemAt(at.LeftTop(), scroll) == i;
            const bool bottom = layout.ItemAt(at.RightBottom(), scroll) == i;
            EXPECT_EQ(top, bottom) << "item " << i << " shows cut at scroll " << scroll;
            EXPECT_EQ(top, layout.InView(i, scroll)) << "item " << i << " at scroll " << scroll;
            if (top) {
              EXPECT_TRUE(work.Contains(OnScreen(layout, i, scroll))) << "item " << i;
            }
          }
        }
      }
    }
  }
  EXPECT_GE(scrolling, 6) << "most of these screens are too small for the whole menu";
}

// On a dense screen every size doubles; the menu still fits the screen.
TEST(PopUpLayout, ADenseScreenDoublesTheSizesAndStillFits) {
  int32 marked = -1;
  const Menu menu = RowCMenu(&marked);
  const BRect work(0, 0, 2559, 1599);
  const PopUpLayout layout = Lay(menu, work, BRect(50, 578, 409, 613), marked, 2);
  EXPECT_FALSE(layout.Scrolls());
  EXPECT_EQ(layout.ItemFrame(0).Height() + 1, 40);
  ExpectWholeAndInOrder(layout, work, "dense 2560 x 1600");
}

}  // namespace
