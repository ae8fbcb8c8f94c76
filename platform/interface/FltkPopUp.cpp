/*
 * Runs a modal pop-up menu inside FLTK's event loop. Run shows the window, grabs the input and
 * waits, while handle turns presses, moves, wheel turns and keys into a new highlight, a new
 * scroll offset or a call of Finish, which ends the wait. Drawing keeps no state of its own: draw
 * repaints everything from fHighlight, fScroll and the layout. Entry i and layout item i are the
 * same item throughout, and -1 stands for no item.
 */
#include "platform/interface/FltkPopUp.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>

namespace {

// The menu's colours: dark, like the panel, with an amber highlight.
constexpr Fl_Color kBackground = 0x24242400;
constexpr Fl_Color kRim = 0x70707000;
constexpr Fl_Color kText = 0xe4e4e400;
constexpr Fl_Color kDisabledText = 0x78787800;
// FLTK takes red, green and blue from the upper three bytes and leaves the lowest for a colour-map
// index, zero here: this is red 0xce, green 0x84, blue 0x24.
constexpr Fl_Color kHighlight = 0xce842400;
constexpr Fl_Color kHighlightText = 0x14141400;
constexpr Fl_Color kSeparator = 0x5a5a5a00;
constexpr Fl_Color kColumnLine = 0x38383800;
constexpr Fl_Color kMore = 0xb4b4b400;

// Rows a wheel notch scrolls.
constexpr float kRowsPerNotch = 3;

// Rounds to the nearest pixel, halves away from zero: 2.5 gives 3, where a plain cast would give
// 2.
int Px(float value) { return int(std::lround(value)); }

}  // namespace

// Frames name their first and last pixel, hence the + 1: left 0 and right 99 have a Width() of 99
// but cover 100 pixels. A menu opened by a held button starts unarmed, so that button's release
// does not choose at once.
FltkPopUp::FltkPopUp(std::vector<Entry> entries, const PopUpLayout& layout, float scale,
                     bool buttonHeld)
    : Fl_Menu_Window(Px(layout.Frame().left), Px(layout.Frame().top),
                     Px(layout.Frame().Width() + 1), Px(layout.Frame().Height() + 1)),
      fEntries(std::move(entries)),
      fLayout(layout),
      fScale(scale),
      fScroll(layout.InitialScroll()),
      fArmed(!buttonHeld) {
  // A new FLTK window becomes the current group; without end(), widgets made later would be added
  // to it.
  end();
  clear_border();
  // Keeps the window manager from placing or decorating the menu. It has to be set before show(),
  // which creates the X window.
  set_override();
  for (int32 i = 0; i < int32(fEntries.size()); i++)
    if (fEntries[size_t(i)].marked && Choosable(i)) {
      // Set directly, as nothing is on the screen to redraw yet. The first marked item that can be
      // chosen wins; a disabled one keeps its mark but gets no highlight.
      fHighlight = i;
      break;
    }
}

// The range test comes first, so callers may pass the -1 of a miss straight in. An item the layout
// gave no valid frame cannot be chosen either.
bool FltkPopUp::Choosable(int32 index) const {
  return index >= 0 && index < int32(fEntries.size()) && !fEntries[size_t(index)].separator &&
         fEntries[size_t(index)].enabled && fLayout.ItemFrame(index).IsValid();
}

// Works from root coordinates because the grab also brings events from outside the menu. With the
// window at x 200, a pointer at 250 gives 50 and one at 180 gives -20, which handle takes as
// outside.
BPoint FltkPopUp::Local() const {
  return BPoint(float(Fl::event_x_root() - x()), float(Fl::event_y_root() - y()));
}

std::vector<BRect> FltkPopUp::ItemsOnScreen() const {
  std::vector<BRect> frames;
  for (int32 i = 0; i < fLayout.CountItems(); i++)
    frames.push_back(fLayout.InView(i, fScroll)
                         ? fLayout.ItemInView(i, fScroll).OffsetByCopy(float(x()), float(y()))
                         : BRect());
  return frames;
}

// Serves one opening per object, as fDone and fChosen are not reset. If the window is hidden by
// something else, the loop ends too and the result is still -1.
int32 FltkPopUp::Run() {
  show();
  Fl::flush();
  {
    int mx, my;
    Fl::get_mouse(mx, my);
    // Noted before the event loop starts, because handle compares later moves with it to decide
    // whether the pointer has left its starting place.
    fOpenedOver = fLayout.ItemAt(BPoint(float(mx - x()), float(my - y())), fScroll);
  }
  Fl::grab(this);
  if (fShown) fShown(ItemsOnScreen());
  while (!fDone && shown()) Fl::wait();
  Fl::grab(nullptr);
  hide();
  return fChosen;
}

// Only records the result; the window stays up until Run's loop sees fDone after the current
// events.
void FltkPopUp::Finish(int32 chosen) {
  fChosen = chosen;
  fDone = true;
}

// Keys pass `show` to bring the item into view. Pointer events don't, since scrolling would slide
// another item under the pointer.
void FltkPopUp::Highlight(int32 index, bool show) {
  if (index != fHighlight) {
    fHighlight = index;
    redraw();
  }
  if (show && index >= 0) Scroll(fLayout.ScrollToShow(index, fScroll));
}

void FltkPopUp::Scroll(float to) {
  // Clamping before the comparison makes a wheel turn at either end a no-op, with no redraw and no
  // call of the hook.
  to = fLayout.ClampScroll(to);
  if (to == fScroll) return;
  fScroll = to;
  redraw();
  if (fShown) fShown(ItemsOnScreen());
}

// To the next choosable item before or after the highlighted one, in the menu's order.
void FltkPopUp::Step(int32 direction) {
  const int32 count = int32(fEntries.size());
  int32 at = fHighlight;
  for (int32 tries = 0; tries < count; tries++) {
    // With nothing highlighted, the search starts at the first item going down and at the last
    // going up. For A, separator, B with A highlighted, Down tries 1, skips it and stops at 2.
    // Past either end it returns and leaves the highlight alone, so there is no wrapping.
    at = at < 0 ? (direction > 0 ? 0 : count - 1) : at + direction;
    if (at < 0 || at >= count) return;
    if (Choosable(at)) {
      Highlight(at, true);
      return;
    }
  }
}

// To the item of the neighbouring column nearest the highlighted one's height.
void FltkPopUp::Across(int32 direction) {
  if (fHighlight < 0) {
    Step(direction);
    return;
  }
  // Looks only at the adjacent column; if that has nothing to choose, the highlight stays.
  const int32 column = fLayout.ColumnOf(fHighlight) + direction;
  const float middle = (fLayout.ItemFrame(fHighlight).top + fLayout.ItemFrame(fHighlight).bottom) / 2;
  int32 best = -1;
  float bestDistance = 0;
  for (int32 i = 0; i < int32(fEntries.size()); i++) {
    if (!Choosable(i) || fLayout.ColumnOf(i) != column) continue;
    const BRect cell = fLayout.ItemFrame(i);
    const float distance = std::fabs((cell.top + cell.bottom) / 2 - middle);
    // The strict comparison keeps the earlier item on a tie: from a middle of 30, cells centred on
    // 20 and 40 give the one met first.
    if (best < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  if (best >= 0) Highlight(best, true);
}

int FltkPopUp::handle(int event) {
  switch (event) {
    case FL_PUSH: {
      const BPoint where = Local();
      if (where.x < 0 || where.y < 0 || where.x >= w() || where.y >= h()) {
        Finish(-1);
        return 1;
      }
      fArmed = true;
      // The item may be a separator or disabled here, which is why Return and the release check
      // Choosable again.
      Highlight(fLayout.ItemAt(where, fScroll), false);
      return 1;
    }
    case FL_DRAG:
    case FL_MOVE: {
      const int32 over = fLayout.ItemAt(Local(), fScroll);
      // Leaving the item the menu opened over arms the release. Opened over item 3, small
      // movements within 3 change nothing; reaching 4 arms it, and going back to 3 does not undo
      // that.
      if (over != fOpenedOver) fArmed = true;
      Highlight(Choosable(over) ? over : -1, false);
      return 1;
    }
    case FL_RELEASE: {
      if (!fArmed) return 1;
      const BPoint where = Local();
      const bool inside = where.x >= 0 && where.y >= 0 && where.x < w() && where.y < h();
      const int32 over = fLayout.ItemAt(where, fScroll);
      // A release on a separator or a disabled item falls through both cases and leaves the menu
      // open.
      if (inside && Choosable(over))
        Finish(over);
      else if (!inside)
        Finish(-1);
      return 1;
    }
    case FL_MOUSEWHEEL: {
      if (!fLayout.Scrolls() || Fl::event_dy() == 0) return 1;
      // One notch down with rows 20 high moves 60 further, before Scroll clamps it.
      Scroll(fScroll + float(Fl::event_dy()) * kRowsPerNotch * fLayout.RowHeight());
      // Looked up again because the items have moved under a pointer that stayed still.
      const int32 over = fLayout.ItemAt(Local(), fScroll);
      Highlight(Choosable(over) ? over : -1, false);
      return 1;
    }
    case FL_KEYBOARD: {
      fArmed = true;
      // One row less than fits, so a row of the old page stays in sight: a view of 200 with rows
      // of 20 gives 9 steps. Small views still move by one.
      const float page = std::max(1.0f, std::floor(fLayout.ViewHeight() / fLayout.RowHeight()) - 1);
      switch (Fl::event_key()) {
        case FL_Escape:
          Finish(-1);
          break;
        case FL_Enter:
        case FL_KP_Enter:
        case ' ':
          if (Choosable(fHighlight)) Finish(fHighlight);
          break;
        case FL_Up:
          Step(-1);
          break;
        case FL_Down:
          Step(1);
          break;
        case FL_Left:
          Across(-1);
          break;
        case FL_Right:
          Across(1);
          break;
        case FL_Page_Up:
          for (int i = 0; i < int(page); i++) Step(-1);
          break;
        case FL_Page_Down:
          for (int i = 0; i < int(page); i++) Step(1);
          break;
        case FL_Home:
          // Clearing the highlight makes Step start from the very end of the list instead of from
          // the current item.
          fHighlight = -1;
          Step(1);
          break;
        case FL_End:
          fHighlight = -1;
          Step(-1);
          break;
        default:
          break;
      }
      return 1;
    }
    // FLTK sends keys only to a widget that accepts the focus, so these must report 1.
    case FL_ENTER:
    case FL_LEAVE:
    case FL_FOCUS:
    case FL_UNFOCUS:
      return 1;
    default:
      return Fl_Menu_Window::handle(event);
  }
}

void FltkPopUp::DrawItem(int32 index, BRect cell) {
  const float s = fScale;
  const Entry& entry = fEntries[size_t(index)];
  const int left = Px(cell.left), top = Px(cell.top);
  const int width = Px(cell.Width() + 1), height = Px(cell.Height() + 1);
  if (entry.separator) {
    fl_color(kSeparator);
    fl_xyline(left + Px(4 * s), top + height / 2, left + width - 1 - Px(4 * s));
    return;
  }
  const bool lit = index == fHighlight && entry.enabled;
  if (lit) {
    fl_color(kHighlight);
    fl_rectf(left, top, width, height);
  }
  const Fl_Color text = lit ? kHighlightText : entry.enabled ? kText : kDisabledText;
  if (entry.marked) {
    fl_color(text);
    const int size = Px(6 * s);
    const int mx = left + Px(PopUpLayout::kMarkGutter * s / 2) - size / 2;
    const int my = top + (height - size) / 2;
    if (entry.radio) {
      fl_pie(mx, my, size, size, 0, 360);
    } else {
      fl_line_style(FL_SOLID, Px(2 * s));
      fl_line(mx, my + size / 2, mx + size / 3, my + size, mx + size, my);
      // Back to the default style, or the lines drawn next would be thick as well.
      fl_line_style(0);
    }
  }
  fl_color(text);
  // Centres the text by its font height, so draw must have set the font first. A cell 20 high at
  // top 0, with a font height of 14 and a descent of 3, puts the baseline at 17 - 3 = 14.
  const int baseline = top + (height + fl_height()) / 2 - fl_descent();
  fl_draw(entry.label.c_str(), left + Px(PopUpLayout::kMarkGutter * s), baseline);
}

void FltkPopUp::draw() {
  // The layout's rectangles are already in window pixels and are used as they are; its metrics and
  // the constants here still have to be multiplied by the scale.
  const float s = fScale;
  const int border = Px(PopUpLayout::kBorder * s);
  const PopUpLayout::Metrics& metrics = fLayout.Chosen();
  fl_color(kBackground);
  fl_rectf(0, 0, w(), h());
  fl_color(kRim);
  fl_rect(0, 0, w(), h());
  fl_font(FL_HELVETICA, Px(metrics.fontSize * s));

  // The items kept in view above a grid that scrolls, and a line below them.
  const int viewTop = border + Px(fLayout.GridTop()), viewHeight = Px(fLayout.ViewHeight());
  if (fLayout.GridTop() > 0) {
    for (int32 i = 0; i < fLayout.CountItems(); i++)
      if (fLayout.IsPinned(i)) DrawItem(i, fLayout.ItemInView(i, fScroll));
    fl_color(kSeparator);
    fl_xyline(border + Px(4 * s), viewTop - Px(fLayout.Chosen().separatorHeight * s) / 2 - 1,
              w() - 1 - border - Px(4 * s));
  }

  // Rows cut off by scrolling must not paint over the pinned items or the rim.
  fl_push_clip(border, viewTop, w() - 2 * border, viewHeight);
  // Faint lines between the columns.
  float lastColumnLeft = -1;
  for (int32 i = 0; i < fLayout.CountItems(); i++) {
    const BRect cell = fLayout.ItemFrame(i);
    // Successive items with the same left edge belong to one column and share its line. The column
    // at 0 gets none.
    if (!cell.IsValid() || fLayout.IsPinned(i) || cell.left == lastColumnLeft) continue;
    lastColumnLeft = cell.left;
    if (cell.left > 0) {
      fl_color(kColumnLine);
      fl_yxline(Px(cell.left) + border, viewTop, viewTop + viewHeight - 1);
    }
  }
  for (int32 i = 0; i < fLayout.CountItems(); i++) {
    if (fLayout.IsPinned(i)) continue;
    const BRect cell = fLayout.ItemInView(i, fScroll);
    if (!cell.IsValid() || cell.bottom < viewTop || cell.top >= viewTop + viewHeight) continue;
    DrawItem(i, cell);
  }
  fl_pop_clip();

  // Small arrows at the right edge where more lies above or below.
  if (fLayout.Scrolls()) {
    fl_color(kMore);
    const int size = Px(4 * s), cx = w() - border - Px(8 * s);
    // With a scroll range of 120, offset 0 shows only the lower arrow, 60 both and 120 only the
    // upper.
    if (fScroll > 0) {
      const int top = viewTop + Px(2 * s);
      fl_polygon(cx - size, top + size, cx + size, top + size, cx, top);
    }
    if (fScroll < fLayout.ScrollRange()) {
      const int bottom = viewTop + viewHeight - 1 - Px(2 * s);
      fl_polygon(cx - size, bottom - size, cx + size, bottom - size, cx, bottom);
    }
  }
}
