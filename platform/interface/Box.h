#pragma once
#include <string>

#include "platform/interface/View.h"

// A frame around a group of views, with its label drawn in the top border. Children are
// clipped to the box. On attach it takes its parent's view colour as its own view and low
// colour; the label and the border are drawn in its high colour.
class BBox : public BView {
public:
  BBox(BRect frame, const char* name = nullptr,
       uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
       uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP,
       uint32 border = B_FANCY_BORDER);
  ~BBox() override;

  void AttachedToWindow() override;
  void Draw(BRect updateRect) override;

  void SetLabel(const char* label);
  const char* Label() const;
  void SetBorder(uint32 border);
  uint32 Border() const { return fBorder; }

private:
  std::string fLabel;
  bool fHasLabel = false;
  uint32 fBorder;
};
