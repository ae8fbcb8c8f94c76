#pragma once
#include <atomic>
#include <vector>

#include "platform/app/Handler.h"
#include "platform/interface/Font.h"
#include "platform/interface/InterfaceDefs.h"
#include "platform/interface/Rect.h"

class BWindow;

// A rectangle of a window that draws itself and receives the mouse and the keyboard.
// Views form a tree; a view's frame is in its parent's coordinates, its bounds in its
// own (always starting at 0, 0).
//
// Drawing calls paint at once into the window's backing image, clipped to the view and its
// ancestors, and reach the screen after the message or event being handled (or at the
// next GetMouse). Drawing calls on a view that is not in a window do nothing. Every hook
// and drawing call runs on the window's thread (or, before the window is shown, on the
// thread that builds it).
class BView : public BHandler {
public:
  BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
  // Deletes the children.
  ~BView() override;

  virtual void AttachedToWindow();
  virtual void AllAttached();
  virtual void DetachedFromWindow();
  virtual void Draw(BRect updateRect);
  virtual void MouseDown(BPoint where);
  virtual void MouseUp(BPoint where);
  virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
  // The wheel turned while the pointer was over this view: deltaY notches, negative when
  // turned away from the user (up), positive towards the user (down).
  virtual void MouseWheelChanged(float deltaY);
  virtual void KeyDown(const char* bytes, int32 numBytes);
  virtual void KeyUp(const char* bytes, int32 numBytes);
  virtual void MakeFocus(bool focused = true);
  bool IsFocus() const;
  // The default drops the message.
  void MessageReceived(BMessage* message) override;

  // A child added to a view that is in a window is attached at once: its
  // AttachedToWindow (and its children's) has run when AddChild returns.
  void AddChild(BView* child, BView* before = nullptr);
  bool RemoveChild(BView* child);
  bool RemoveSelf();
  BView* Parent() const { return fParent; }
  BView* ChildAt(int32 index) const;
  int32 CountChildren() const { return int32(fChildren.size()); }
  // This view or a descendant with the name, or null.
  BView* FindView(const char* name) const;

  BWindow* Window() const { return fWindow.load(std::memory_order_acquire); }
  BRect Bounds() const;
  BRect Frame() const { return fFrame; }
  uint32 ResizingMode() const { return fResizingMode; }
  uint32 Flags() const { return fFlags; }
  void SetFlags(uint32 flags) { fFlags = flags; }
  void MoveTo(float x, float y);
  void MoveTo(BPoint where) { MoveTo(where.x, where.y); }
  void MoveBy(float dx, float dy) { MoveTo(fFrame.left + dx, fFrame.top + dy); }
  void ResizeTo(float width, float height);
  void ResizeBy(float dx, float dy) { ResizeTo(fFrame.Width() + dx, fFrame.Height() + dy); }
  // A hidden view (or one in a hidden parent) is not drawn, draws nothing and takes no
  // mouse events; what it covered is drawn again.
  void Hide();
  void Show();
  bool IsHidden() const;

  // Conversions between this view's coordinates and its window's.
  BPoint ConvertToWindow(BPoint p) const;
  BPoint ConvertFromWindow(BPoint p) const;
  BRect ConvertToWindow(BRect r) const;
  BRect ConvertFromWindow(BRect r) const;
  // The pixel ((0, 0) in this view) in window coordinates.
  BPoint WindowOrigin() const;

  // The view colour fills the view before Draw is called.
  void SetViewColor(rgb_color color);
  void SetViewColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { SetViewColor({r, g, b, a}); }
  rgb_color ViewColor() const { return fViewColor; }
  void SetHighColor(rgb_color color) { fHighColor = color; }
  void SetHighColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { fHighColor = {r, g, b, a}; }
  rgb_color HighColor() const { return fHighColor; }
  void SetLowColor(rgb_color color) { fLowColor = color; }
  void SetLowColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { fLowColor = {r, g, b, a}; }
  rgb_color LowColor() const { return fLowColor; }
  void SetPenSize(float size) { fPenSize = size; }
  float PenSize() const { return fPenSize; }

  void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
  void SetFontSize(float size) { fFont.SetSize(size); }
  void GetFont(BFont* font) const;
  float StringWidth(const char* text) const { return fFont.StringWidth(text); }

  void MovePenTo(BPoint where) { fPen = where; }
  void MovePenTo(float x, float y) { fPen = BPoint(x, y); }
  void MovePenBy(float dx, float dy) { fPen += BPoint(dx, dy); }
  BPoint PenLocation() const { return fPen; }
  // Draws in the high colour with the left end of the baseline at the pen, and moves the
  // pen to the end of the text.
  void DrawString(const char* text);
  void DrawString(const char* text, BPoint where);

  // A rectangle or an ellipse covers every pixel from its left to its right edge
  // inclusive; an ellipse given by centre and radii is bounded by (cx - rx, cy - ry,
  // cx + rx, cy + ry). Angles are degrees, 0 at 3 o'clock, counter-clockwise.
  void FillRect(BRect rect, pattern p = B_SOLID_HIGH);
  void StrokeRect(BRect rect, pattern p = B_SOLID_HIGH);
  void FillEllipse(BPoint center, float xRadius, float yRadius, pattern p = B_SOLID_HIGH);
  void FillEllipse(BRect rect, pattern p = B_SOLID_HIGH);
  void StrokeEllipse(BPoint center, float xRadius, float yRadius, pattern p = B_SOLID_HIGH);
  void FillArc(BPoint center, float xRadius, float yRadius, float startAngle, float arcAngle,
               pattern p = B_SOLID_HIGH);
  void StrokeArc(BPoint center, float xRadius, float yRadius, float startAngle, float arcAngle,
                 pattern p = B_SOLID_HIGH);
  // From pixel to pixel, both ends included, PenSize() wide.
  void StrokeLine(BPoint start, BPoint end, pattern p = B_SOLID_HIGH);
  void StrokeLine(BPoint end, pattern p = B_SOLID_HIGH);
  void FillRoundRect(BRect rect, float xRadius, float yRadius, pattern p = B_SOLID_HIGH);
  void StrokeRoundRect(BRect rect, float xRadius, float yRadius, pattern p = B_SOLID_HIGH);
  void FillTriangle(BPoint a, BPoint b, BPoint c, pattern p = B_SOLID_HIGH);

  // The live pointer in this view's coordinates and the mask of buttons held now, read
  // from the display (not from queued events), so a loop on the window thread sees the
  // release. Drawing done so far is shown first.
  void GetMouse(BPoint* location, uint32* buttons, bool checkMessageQueue = true);
  // The modifier keys held now (B_SHIFT_KEY, B_COMMAND_KEY), read from the display.
  uint32 Modifiers();

  // Asks for the view (or a part of it) to be filled with its view colour and drawn
  // again, after the message being handled.
  void Invalidate();
  void Invalidate(BRect rect);
  // Draws what is invalid now instead of after the message.
  void Flush() const;

private:
  friend class BWindow;

  void AttachTree(BWindow* window);
  void DetachTree();
  void AllAttachedTree();
  // Fills with the view colour and calls Draw where `dirty` (window coordinates) meets
  // this view, then its children.
  void DrawTree(BRect dirty);
  // The part of the window this view may paint, in window coordinates.
  BRect VisibleWindowRect() const;
  // The view (this or a descendant) under a point in this view's coordinates.
  BView* ViewAt(BPoint where);
  // Prepares the window's drawing context for this view (clip, origin, colour, pen);
  // null when the view is not in a window. EndPaint marks `touched` (view coordinates)
  // as changed.
  struct _cairo* BeginPaint(pattern p) const;
  void EndPaint(BRect touched) const;

  BRect fFrame;
  uint32 fResizingMode;
  uint32 fFlags;
  BView* fParent = nullptr;
  std::vector<BView*> fChildren;
  std::atomic<BWindow*> fWindow{nullptr};
  rgb_color fViewColor{255, 255, 255, 255};
  rgb_color fHighColor{0, 0, 0, 255};
  rgb_color fLowColor{255, 255, 255, 255};
  float fPenSize = 1;
  BFont fFont;
  BPoint fPen;
  bool fHidden = false;
};
