/*
 * Keeps a tree of views, carries attachment and detachment through it, and paints through Cairo
 * into the window's backing image. A drawing call brackets its Cairo work between BeginPaint,
 * which saves the shared context and sets clip, origin, colour and pen width, and EndPaint, which
 * restores it and reports the touched area; after a null from BeginPaint, EndPaint must not run.
 * Changes of place, size or visibility only mark areas invalid, and DrawTree later repaints them,
 * parents before children. Coordinates name whole pixels with inclusive edges, hence the many
 * additions of 1 and 0.5.
 */
#include "platform/interface/View.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/interface/BackingImage.h"
#include "platform/interface/DisplayBackend.h"
#include "platform/interface/Window.h"

namespace {

constexpr double kRadiansPerDegree = M_PI / 180.0;

void SetSource(cairo_t* cr, rgb_color color) {
  // Alpha is not used: colours are copied, as on the panel every colour has alpha 0.
  cairo_set_source_rgb(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0);
}

// An ellipse bounded by the pixels (cx - rx .. cx + rx, cy - ry .. cy + ry), edges
// included: in Cairo's continuous space it is centred on the middle of pixel (cx, cy)
// and reaches half a pixel further.
bool EllipsePath(cairo_t* cr, BPoint center, float xRadius, float yRadius) {
  // Radius 2 around pixel 5 runs from 3.0 to 8.0 in Cairo's space, which is pixels 3 to 7. A
  // radius of -0.5 or less leaves nothing to draw, and scaling by zero would put the context in an
  // error state.
  double rx = xRadius + 0.5, ry = yRadius + 0.5;
  if (rx <= 0 || ry <= 0) return false;
  // Restoring brings back the transformation but keeps the path, so a later stroke has an even
  // width instead of one stretched by rx and ry.
  cairo_save(cr);
  cairo_translate(cr, center.x + 0.5, center.y + 0.5);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  return true;
}

// Angles count counter-clockwise with y up; Cairo's go clockwise with y down.
bool ArcPath(cairo_t* cr, BPoint center, float xRadius, float yRadius, float start,
             float span, bool sector) {
  double rx = xRadius + 0.5, ry = yRadius + 0.5;
  if (rx <= 0 || ry <= 0 || span == 0) return false;
  span = std::clamp(span, -360.f, 360.f);
  cairo_save(cr);
  cairo_translate(cr, center.x + 0.5, center.y + 0.5);
  cairo_scale(cr, rx, ry);
  // Negating turns the direction over: start 0 and span 90 run from 0 to -90 degrees, which is
  // upwards with y down. A positive span therefore needs cairo_arc_negative, which follows
  // decreasing angles.
  double from = -start * kRadiansPerDegree;
  double to = -(start + span) * kRadiansPerDegree;
  // Starting at the centre makes Cairo join it to the arc's first point, and closing the path adds
  // the second side of the slice. Without this only the curve is in the path.
  if (sector) cairo_move_to(cr, 0, 0);
  if (span > 0)
    cairo_arc_negative(cr, 0, 0, 1, from, to);
  else
    cairo_arc(cr, 0, 0, 1, from, to);
  if (sector) cairo_close_path(cr);
  cairo_restore(cr);
  return true;
}

// Shows `text` with the left end of its baseline at (x, y). On a dense image each glyph is
// placed where it falls at normal size, so text is laid out alike at every scale (and as
// wide as BFont::StringWidth measures it); only the glyphs' shapes gain detail.
void ShowText(cairo_t* cr, double x, double y, const char* text, float scale) {
  if (scale == 1) {
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text);
    return;
  }
  cairo_matrix_t fontMatrix, normalSize;
  cairo_get_font_matrix(cr, &fontMatrix);
  cairo_matrix_init_identity(&normalSize);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_surface_get_font_options(cairo_get_target(cr), options);
  // The identity matrix gives the advances of normal size; showing the glyphs through cr then
  // applies the context's own transformation.
  cairo_scaled_font_t* layout =
      cairo_scaled_font_create(cairo_get_font_face(cr), &fontMatrix, &normalSize, options);
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  if (cairo_scaled_font_text_to_glyphs(layout, x, y, text, -1, &glyphs, &count, nullptr, nullptr,
                                       nullptr) == CAIRO_STATUS_SUCCESS)
    cairo_show_glyphs(cr, glyphs, count);
  // Runs after a failed conversion too, when no text is shown; cairo_glyph_free accepts null.
  cairo_glyph_free(glyphs);
  cairo_scaled_font_destroy(layout);
  cairo_font_options_destroy(options);
}

// Rounds outward with a pixel to spare for soft edges: centre 10 and radius 2.5 give 6 to 14.
BRect EllipseBounds(BPoint c, float rx, float ry) {
  return BRect(std::floor(c.x - rx - 1), std::floor(c.y - ry - 1), std::ceil(c.x + rx + 1),
               std::ceil(c.y + ry + 1));
}

}  // namespace

// The plain font is copied, so be_plain_font must be set before the first view is built, and
// SetFont on one view leaves others alone.
BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BHandler(name), fFrame(frame), fResizingMode(resizingMode), fFlags(flags),
      fFont(*be_plain_font) {}

// A view with a parent leaves through RemoveChild, which also invalidates its area; one in a
// window without a parent is detached directly. Subclass parts are already destroyed here, so this
// view's own DetachedFromWindow override does not run, while its children's still do.
BView::~BView() {
  if (fParent)
    fParent->RemoveChild(this);
  else if (Window())
    DetachTree();
  // The list is emptied and each child's parent cleared first, so a child's destructor does not
  // call RemoveChild on this half-destroyed view.
  std::vector<BView*> children = std::move(fChildren);
  fChildren.clear();
  for (BView* child : children) {
    child->fParent = nullptr;
    delete child;
  }
}

void BView::AttachedToWindow() {}
void BView::AllAttached() {}
void BView::DetachedFromWindow() {}
void BView::Draw(BRect) {}
void BView::MouseDown(BPoint) {}
void BView::MouseUp(BPoint) {}
void BView::MouseMoved(BPoint, uint32, const BMessage*) {}
void BView::MouseWheelChanged(float) {}
void BView::KeyDown(const char*, int32) {}
void BView::KeyUp(const char*, int32) {}
void BView::MessageReceived(BMessage*) {}

void BView::MakeFocus(bool focused) {
  BWindow* window = Window();
  if (window == nullptr) return;
  if (focused) {
    if (window->fFocus != this) window->SetFocus(this);
  } else if (window->fFocus == this) {
    // Reached only when this view holds the focus, so MakeFocus(false) cannot take it from another
    // view.
    window->SetFocus(nullptr);
  }
}

bool BView::IsFocus() const {
  BWindow* window = Window();
  return window && window->fFocus == this;
}

// ---- the tree ----

void BView::AddChild(BView* child, BView* before) {
  // A child that already has a parent is ignored, not moved; remove it there first.
  if (child == nullptr || child == this || child->fParent != nullptr) return;
  // When `before` is null or not a child, find returns the end and the child is appended.
  auto at = std::find(fChildren.begin(), fChildren.end(), before);
  fChildren.insert(at, child);
  child->fParent = this;
  if (BWindow* window = Window()) {
    // Every AttachedToWindow in the subtree runs before the first AllAttached.
    child->AttachTree(window);
    child->AllAttachedTree();
    child->Invalidate();
  }
}

// The child is not deleted; the caller has to keep or delete it.
bool BView::RemoveChild(BView* child) {
  if (child == nullptr || child->fParent != this) return false;
  if (Window()) {
    // Must come before detaching, since Invalidate needs the window, and the parent to work out
    // the visible area.
    child->Invalidate();
    child->DetachTree();
  }
  fChildren.erase(std::find(fChildren.begin(), fChildren.end(), child));
  child->fParent = nullptr;
  return true;
}

bool BView::RemoveSelf() { return fParent ? fParent->RemoveChild(this) : false; }

BView* BView::ChildAt(int32 index) const {
  if (index < 0 || index >= CountChildren()) return nullptr;
  return fChildren[size_t(index)];
}

// Searches depth first, this view before its children, so the first match in child order wins.
BView* BView::FindView(const char* name) const {
  if (name == nullptr) return nullptr;
  if (std::strcmp(Name(), name) == 0) return const_cast<BView*>(this);
  for (BView* child : fChildren) {
    if (BView* found = child->FindView(name)) return found;
  }
  return nullptr;
}

void BView::AttachTree(BWindow* window) {
  // Set before the hook runs, so AttachedToWindow can already use Window() and draw.
  fWindow.store(window, std::memory_order_release);
  window->AddHandler(this);
  AttachedToWindow();
  // AttachedToWindow may have added children; those are attached already.
  for (size_t i = 0; i < fChildren.size(); i++) {
    // Indexing keeps working when a hook adds children and the vector reallocates, which would
    // invalidate iterators.
    if (fChildren[i]->Window() != window) fChildren[i]->AttachTree(window);
  }
}

// Children come first, so a view's AllAttached runs after those of its descendants.
void BView::AllAttachedTree() {
  for (size_t i = 0; i < fChildren.size(); i++) fChildren[i]->AllAttachedTree();
  AllAttached();
}

// Goes bottom up, and clears fWindow last so that DetachedFromWindow can still reach the window.
void BView::DetachTree() {
  BWindow* window = Window();
  if (window == nullptr) return;
  for (BView* child : fChildren) child->DetachTree();
  DetachedFromWindow();
  window->ViewDetached(this);
  window->RemoveHandler(this);
  fWindow.store(nullptr, std::memory_order_release);
}

BView* BView::ViewAt(BPoint where) {
  // Walks backwards because later children are drawn on top. The point is shifted into the child's
  // coordinates: (30, 20) over a child at (10, 5) becomes (20, 15) there.
  for (auto it = fChildren.rbegin(); it != fChildren.rend(); ++it) {
    BView* child = *it;
    if (!child->fHidden && child->fFrame.Contains(where)) return child->ViewAt(where - child->fFrame.LeftTop());
  }
  return this;
}

// ---- geometry ----

BRect BView::Bounds() const { return BRect(0, 0, fFrame.Width(), fFrame.Height()); }

void BView::MoveTo(float x, float y) {
  if (x == fFrame.left && y == fFrame.top) return;
  // Invalidated before and after the change, so both the uncovered old area and the new one are
  // redrawn.
  Invalidate();
  fFrame.OffsetToSelf(x, y);
  Invalidate();
}

// Width is right minus left, one less than the pixels covered: 99 makes a view 100 pixels wide.
// The children keep their frames.
void BView::ResizeTo(float width, float height) {
  if (width == fFrame.Width() && height == fFrame.Height()) return;
  Invalidate();
  fFrame.right = fFrame.left + width;
  fFrame.bottom = fFrame.top + height;
  Invalidate();
}

void BView::Hide() {
  if (fHidden) return;
  Invalidate();
  fHidden = true;
}

void BView::Show() {
  if (!fHidden) return;
  fHidden = false;
  Invalidate();
}

bool BView::IsHidden() const {
  for (const BView* view = this; view; view = view->fParent)
    if (view->fHidden) return true;
  return false;
}

// Adds up the frame corners to the root: a view at (10, 5) in a parent at (100, 50) starts at
// (110, 55).
BPoint BView::WindowOrigin() const {
  BPoint origin;
  for (const BView* view = this; view; view = view->fParent) origin += view->fFrame.LeftTop();
  return origin;
}

BPoint BView::ConvertToWindow(BPoint p) const { return p + WindowOrigin(); }
BPoint BView::ConvertFromWindow(BPoint p) const { return p - WindowOrigin(); }
BRect BView::ConvertToWindow(BRect r) const { return r.OffsetByCopy(WindowOrigin()); }
BRect BView::ConvertFromWindow(BRect r) const {
  BPoint origin = WindowOrigin();
  return r.OffsetByCopy(-origin.x, -origin.y);
}

// Cuts the bounds by every ancestor and the window, but not by overlapping siblings. Nothing may
// be left, so callers that paint test IsValid.
BRect BView::VisibleWindowRect() const {
  BRect visible = ConvertToWindow(Bounds());
  for (const BView* view = fParent; view; view = view->fParent)
    visible = visible & view->ConvertToWindow(view->Bounds());
  if (BWindow* window = Window()) visible = visible & window->Bounds();
  return visible;
}

// ---- colours and fonts ----

void BView::SetViewColor(rgb_color color) { fViewColor = color; }

void BView::SetFont(const BFont* font, uint32 mask) {
  if (font == nullptr) return;
  // Rebuilds the font with the present size, so a mask without B_FONT_SIZE leaves the size alone.
  if (mask & B_FONT_FAMILY_AND_STYLE) fFont = BFont(fFont.Size(), font->Family(), font->IsBold());
  if (mask & B_FONT_SIZE) fFont.SetSize(font->Size());
}

void BView::GetFont(BFont* font) const {
  if (font) *font = fFont;
}

// ---- drawing ----

cairo_t* BView::BeginPaint(pattern p) const {
  BWindow* window = Window();
  if (window == nullptr || IsHidden()) return nullptr;
  BRect visible = VisibleWindowRect();
  // During a redraw, painting stays within the part being redrawn, even if Draw paints more.
  if (window->fUpdateClip.IsValid()) visible = visible & window->fUpdateClip;
  if (!visible.IsValid()) return nullptr;
  cairo_t* cr = window->Image()->Context();
  cairo_save(cr);
  // cairo_save does not cover the path, so leftovers from an earlier call would otherwise join the
  // clip.
  cairo_new_path(cr);
  // The clip is in window coordinates and so must be set before the translation below.
  cairo_rectangle(cr, visible.left, visible.top, visible.Width() + 1, visible.Height() + 1);
  cairo_clip(cr);
  BPoint origin = WindowOrigin();
  cairo_translate(cr, origin.x, origin.y);
  // Every pattern other than B_SOLID_LOW paints in the high colour.
  SetSource(cr, p == B_SOLID_LOW ? fLowColor : fHighColor);
  cairo_set_line_width(cr, fPenSize > 0 ? fPenSize : 1);
  return cr;
}

void BView::EndPaint(BRect touched) const {
  BWindow* window = Window();
  cairo_restore(window->Image()->Context());
  window->NoteDrawn(ConvertToWindow(touched) & VisibleWindowRect());
}

void BView::FillRect(BRect rect, pattern p) {
  if (!rect.IsValid()) return;
  cairo_t* cr = BeginPaint(p);
  if (cr == nullptr) return;
  cairo_rectangle(cr, rect.left, rect.top, rect.Width() + 1, rect.Height() + 1);
  cairo_fill(cr);
  // The extra pixel on each side covers the soft edges of a rectangle with fractional coordinates.
  EndPaint(rect.InsetByCopy(-1, -1));
}

void BView::StrokeRect(BRect rect, pattern p) {
  if (!rect.IsValid()) return;
  cairo_t* cr = BeginPaint(p);
  if (cr == nullptr) return;
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  // The line runs through pixel centres: for edges 0 and 9 a pen of 1 follows 0.5 and 9.5 and
  // fills exactly pixels 0 and 9.
  cairo_rectangle(cr, rect.left + 0.5, rect.top + 0.5, rect.Width(), rect.Height());
  cairo_stroke(cr);
  float grow = fPenSize + 1;
  EndPaint(rect.InsetByCopy(-grow, -grow));
}

void BView::FillEllipse(BPoint center, float xRadius, float yRadius, pattern p) {
  cairo_t* cr = BeginPaint(p);
  if (cr == nullptr) return;
  // EndPaint runs even when there is no path, because the saved context must be restored.
  if (EllipsePath(cr, center, xRadius, yRadius)) cairo_fill(cr);
  EndPaint(EllipseBounds(center, xRadius, yRadius));
}

void BView::FillEllipse(BRect rect, pattern p) {
  // Edges 0 and 9 give centre 4.5 and radius 4.5, which EllipsePath turns into 5 and 5, covering 0
  // to 10 in Cairo's space.
  FillEllipse(BPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2),
              rect.Width() / 2, rect.Height() / 2, p);
}

void BView::StrokeEllipse(BPoint center, float xRadius, float yRadius, pattern p) {
  cairo_t* cr = BeginPaint(p);
  if (cr == nullptr) return;
  // Taking off the half pixel that EllipsePath adds puts the path at the plain radius, so a pen of
  // 1 ends at the edge of the filled ellipse.
  if (EllipsePath(cr, center, xRadius - 0.5f, yRadius - 0.5f)) cairo_stroke(cr);
  EndPaint(EllipseBounds(center, xRadius + fPenSize, yRadius + fPenSize));
}

void BView::FillArc(BPoint center, float xRadius, float yRadius, float startAngle,
                    float arcAngle, pattern p) {
  cairo_t* cr = BeginPaint(p);
  if (cr == nullptr) return;
  if (ArcPath(cr, center, xRadius, yRadius, startAngle, arcAngle, true)) cairo_fill(cr);
  EndPaint(EllipseBounds(center, xRadius, yRadius));
}

void BView::StrokeArc(BPoint center, float xRadius, float yRadius, float startAngle,
                      float arcAngle, pattern p) {
  cairo_t* cr = BeginPaint(p);
  if (cr == nullptr) return;
  if (ArcPath(cr, center, xRadius - 0.5f, yRadius - 0.5f, startAngle, arcAngle, false))
    cairo_stroke(cr);
  EndPaint(EllipseBounds(center, xRadius + fPenSize, yRadius + fPenSize));
}

void BView::StrokeLine(BPoint start, BPoint end, pattern p) {
  // Moved before BeginPaint can fail, so a chain of lines keeps its position even while the view
  // is hidden.
  fPen = end;
  cairo_t* cr = BeginPaint(p);
  if (cr == nullptr) return;
  // A thin line covers both end pixels; a thick one gets round ends.
  cairo_set_line_cap(cr, fPenSize <= 1.5f ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_ROUND);
  // With a pen of 1, a line from 2 to 5 runs from 2.5 to 5.5; the square caps extend it to 2 and
  // 6, covering pixels 2 to 5.
  cairo_move_to(cr, start.x + 0.5, start.y + 0.5);
  cairo_line_to(cr, end.x + 0.5, end.y + 0.5);
  cairo_stroke(cr);
  float grow = fPenSize + 1;
  BRect touched(std::min(start.x, end.x), std::min(start.y, end.y), std::max(start.x, end.x),
                std::max(start.y, end.y));
  EndPaint(touched.InsetByCopy(-grow, -grow));
}

void BView::StrokeLine(BPoint end, pattern p) { StrokeLine(fPen, end, p); }

namespace {
void RoundRectPath(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Limits the radius to half the shorter side, so corners never overlap: a 10 by 4 box asked for
  // 3 gets 2. A negative radius becomes 0.
  r = std::max(0.0, std::min({r, w / 2, h / 2}));
  // Prevents a line from any earlier point; Cairo itself joins the four arcs with the straight
  // sides.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}
}  // namespace

void BView::FillRoundRect(BRect rect, float xRadius, float yRadius, pattern p) {
  if (!rect.IsValid()) return;
  cairo_t* cr = BeginPaint(p);
  if (cr == nullptr) return;
  // Corners are circular, so the smaller of the two radii serves for both directions.
  RoundRectPath(cr, rect.left, rect.top, rect.Width() + 1, rect.Height() + 1,
                std::min(xRadius, yRadius));
  cairo_fill(cr);
  EndPaint(rect.InsetByCopy(-1, -1));
}

void BView::StrokeRoundRect(BRect rect, float xRadius, float yRadius, pattern p) {
  if (!rect.IsValid()) return;
  cairo_t* cr = BeginPaint(p);
  if (cr == nullptr) return;
  RoundRectPath(cr, rect.left + 0.5, rect.top + 0.5, rect.Width(), rect.Height(),
                std::min(xRadius, yRadius));
  cairo_stroke(cr);
  float grow = fPenSize + 1;
  EndPaint(rect.InsetByCopy(-grow, -grow));
}

void BView::FillTriangle(BPoint a, BPoint b, BPoint c, pattern p) {
  cairo_t* cr = BeginPaint(p);
  if (cr == nullptr) return;
  cairo_move_to(cr, a.x + 0.5, a.y + 0.5);
  cairo_line_to(cr, b.x + 0.5, b.y + 0.5);
  cairo_line_to(cr, c.x + 0.5, c.y + 0.5);
  cairo_close_path(cr);
  cairo_fill(cr);
  BRect touched(std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::max({a.x, b.x, c.x}),
                std::max({a.y, b.y, c.y}));
  EndPaint(touched.InsetByCopy(-1, -1));
}

void BView::DrawString(const char* text, BPoint where) {
  MovePenTo(where);
  DrawString(text);
}

void BView::DrawString(const char* text) {
  if (text == nullptr || *text == 0) return;
  float width = fFont.StringWidth(text);
  BPoint pen = fPen;
  // The pen advances even if nothing can be painted, so text drawn in pieces keeps its layout; the
  // starting point was saved above.
  fPen.x += width;
  cairo_t* cr = BeginPaint(B_SOLID_HIGH);
  if (cr == nullptr) return;
  cairo_select_font_face(cr, fFont.Family(), CAIRO_FONT_SLANT_NORMAL,
                         fFont.IsBold() ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, fFont.Size());
  // The baseline runs along the bottom of the pen's pixel row.
  ShowText(cr, pen.x, pen.y + 1, text, Window()->Image()->Scale());
  cairo_new_path(cr);
  float ascent, descent;
  fFont.GetHeight(&ascent, &descent);
  // The bottom has 2 to spare, one for the baseline drawn a pixel lower and one for soft edges.
  EndPaint(BRect(std::floor(pen.x) - 1, std::floor(pen.y - ascent) - 1,
                 std::ceil(pen.x + width) + 1, std::ceil(pen.y + descent) + 2));
}

void BView::DrawTree(BRect dirty) {
  if (fHidden) return;
  BRect area = VisibleWindowRect() & dirty;
  // The whole subtree can be skipped, since children are clipped to this view.
  if (!area.IsValid()) return;
  if (fViewColor != B_TRANSPARENT_COLOR) {
    // FillRect paints in the high colour, so the view colour is lent to it and the real one put
    // back before Draw. A transparent view keeps what its parent painted.
    rgb_color high = fHighColor;
    fHighColor = fViewColor;
    FillRect(Bounds());
    fHighColor = high;
  }
  // Without B_WILL_DRAW a view gets only its background, but its children are still drawn.
  if (fFlags & B_WILL_DRAW) Draw(ConvertFromWindow(area));
  for (size_t i = 0; i < fChildren.size(); i++) fChildren[i]->DrawTree(dirty);
}

// ---- mouse and invalidation ----

void BView::GetMouse(BPoint* location, uint32* buttons, bool) {
  // Outside a window no buttons are reported, and either output pointer may be null.
  BWindow* window = Window();
  BPoint where;
  uint32 held = 0;
  if (window) {
    window->UpdateIfNeeded();
    window->Display()->GetPointer(window, &where, &held);
    where = ConvertFromWindow(where);
  }
  if (location) *location = where;
  if (buttons) *buttons = held;
}

uint32 BView::Modifiers() {
  BWindow* window = Window();
  return window != nullptr ? window->Display()->HeldModifiers(window) : 0;
}

void BView::Invalidate() { Invalidate(Bounds()); }

void BView::Invalidate(BRect rect) {
  BWindow* window = Window();
  if (window == nullptr) return;
  // Only the visible part is recorded; the drawing itself waits for the window's next update.
  window->InvalidateRect(ConvertToWindow(rect) & VisibleWindowRect());
}

void BView::Flush() const {
  if (BWindow* window = Window()) window->UpdateIfNeeded();
}
