/*
 * Shows a short text beside a knob and takes it away after a delay. Posted messages and ShowValue
 * go through ShowFor, which works out the text; ShowText brings its own, and both paths meet in
 * ShowAt. ShowAt asks PlaceFor for a frame, which is searched for once per knob and kind and then
 * remembered. Timing runs on a message loop: Check posts to the echo, the echo's answer calls
 * Check again, and the loop ends when the plate is hidden or held.
 */
#include "panel/TReadoutView.h"

#include <algorithm>
#include <cmath>

#include "codes/MessageCodes.h"
#include "codes/RowMode.h"
#include "controls/Tparrot.h"
#include "panel/TReadoutText.h"
#include "platform/interface/Control.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuItem.h"

namespace {

// Amber figures on a dark plate with a thin rim.
const rgb_color kPlate = {22, 22, 22, 0};
const rgb_color kRim = {110, 90, 40, 0};
const rgb_color kFigures = {255, 196, 64, 0};
constexpr float kFontSize = 8;
constexpr float kHeight = 11;  // pixel rows, top to bottom edge included
constexpr float kPadding = 3;
constexpr float kBaseline = 8;  // from the top edge
// How far from its knob the readout may stand.
constexpr float kReach = 60;

}  // namespace

// The starting frame is a placeholder: ShowAt moves and resizes the view each time it shows it.
TReadoutView::TReadoutView()
    : BView(BRect(0, 0, kHeight, kHeight - 1), "readout", B_FOLLOW_NONE, B_WILL_DRAW) {
  SetViewColor(kPlate);
  SetFontSize(kFontSize);
  Hide();
}

void TReadoutView::SetKeepClear(const std::vector<BRect>& labels,
                                const std::vector<BRect>& controls) {
  fLabels = labels;
  fControls = controls;
  // Remembered places were chosen against the old labels and controls, so they must be searched
  // for again.
  fPlaces.clear();
}

BRect TReadoutView::Shown() const { return IsHidden() ? BRect() : Frame(); }

void TReadoutView::AttachedToWindow() {
  // The null test keeps it to one echo for each stay in a window.
  if (fEcho == nullptr) fEcho = new Tparrot(this);
}

void TReadoutView::DetachedFromWindow() {
  // The echo posts to this view's window; it ends before the view leaves it.
  if (fEcho != nullptr) {
    // fEcho is cleared before Quit so that Check cannot post to an echo that is ending.
    Tparrot* echo = fEcho;
    fEcho = nullptr;
    echo->Quit();
  }
}

void TReadoutView::Draw(BRect) {
  const BRect bounds = Bounds();
  SetHighColor(kRim);
  StrokeRect(bounds);
  SetHighColor(kFigures);
  const float width = StringWidth(fText.c_str());
  // Width() is one less than the number of pixels, hence the + 1. A plate with Width() 40 and a
  // text 30 wide starts it at floor(11 / 2) = 5.
  DrawString(fText.c_str(),
             BPoint(std::floor((bounds.Width() + 1 - width) / 2), bounds.top + kBaseline));
}

void TReadoutView::MessageReceived(BMessage* message) {
  switch (message->what) {
    case MSG_READOUT:
      ShowFor(message);
      break;
    case MSG_READOUT_CHECK:
      // Must be cleared before Check, which posts the next round only when none is pending;
      // otherwise the loop would stop after one round and the plate would stay.
      fCheckPending = false;
      Check();
      break;
    default:
      BView::MessageReceived(message);
      break;
  }
}

// Reads the mode from the message of the marked item. Where the menu, the mark, the message or the
// field is lacking, the answer is false and row C's values read as notes.
bool TReadoutView::RowCIsNumeric() const {
  if (fRowCMenu == nullptr) return false;
  BMenuItem* marked = fRowCMenu->FindMarked();
  if (marked == nullptr || marked->Message() == nullptr) return false;
  int16 mode;
  if (marked->Message()->FindInt16(FIELD_INST, &mode) != B_OK) return false;
  return IsNumericMode(mode);
}

std::string TReadoutView::TextFor(ReadoutKind kind, int32 value) const {
  switch (kind) {
    case ReadoutKind::kNote:
      return TReadoutText::Note(value);
    case ReadoutKind::kRowC:
      return RowCIsNumeric() ? TReadoutText::Plain(value) : TReadoutText::Note(value);
    case ReadoutKind::kTempo:
      if (fTransportTempo > 0) return TReadoutText::Bpm(fTransportTempo);
      if (fExactTempo > 0) return TReadoutText::Bpm(fExactTempo);
      return TReadoutText::Tempo(value);
    case ReadoutKind::kDuty:
      return TReadoutText::Duty(value, fTempoKnob ? fTempoKnob->Value() : 0);
    case ReadoutKind::kPlayMode:
      return TReadoutText::Mode(value);
    // Leads to the plain number below, as does a kind outside the enum, which can occur because
    // ShowFor casts it from an int32.
    case ReadoutKind::kNumber:
      break;
  }
  return TReadoutText::Plain(value);
}

// Over every value a knob of the kind can be turned to (for the duty knob, at the slowest
// and the fastest tempo, where its figures are longest and shortest).
float TReadoutView::WidestText(ReadoutKind kind) const {
  BFont font;
  GetFont(&font);
  font.SetSize(kFontSize);
  float widest = 0;
  auto measure = [&](const std::string& text) {
    widest = std::max(widest, font.StringWidth(text.c_str()));
  };
  for (int32 value = -1; value <= 127; value++) {
    switch (kind) {
      case ReadoutKind::kNote:
      case ReadoutKind::kRowC:
        // Row C's text switches between note and number with its role, so both are measured and
        // the plate's width holds for either.
        measure(TReadoutText::Note(value));
        measure(TReadoutText::Plain(value));
        break;
      case ReadoutKind::kTempo:
        measure(TReadoutText::Tempo(value));
        // This text does not depend on value, so measuring it in one round of the loop is enough.
        if (value == 0) measure(TReadoutText::Bpm(888.8));  // a followed transport's
        break;
      case ReadoutKind::kDuty:
        measure(TReadoutText::Duty(value, -1));
        measure(TReadoutText::Duty(value, 127));
        break;
      case ReadoutKind::kPlayMode:
        if (value >= 0 && value <= 2) measure(TReadoutText::Mode(value));
        break;
      case ReadoutKind::kNumber:
        measure(TReadoutText::Plain(value));
        break;
    }
  }
  return widest;
}

bool TReadoutView::IsClear(BRect frame, BRect knob, bool ofControls) const {
  // The knob being turned is kept clear even when other controls may be covered.
  if (frame.Intersects(knob)) return false;
  for (const BRect& label : fLabels)
    if (frame.Intersects(label)) return false;
  if (ofControls) {
    for (const BRect& control : fControls)
      if (frame.Intersects(control)) return false;
  }
  return true;
}

// The nearest clear place: below the knob, right of it, above it or left of it, at some
// distance d from it and moved by o along that side from the place centred on the knob;
// the places are tried by d + o, the least first.
BRect TReadoutView::Search(BRect knob, float width, bool ofControls) const {
  BView* parent = Parent();
  if (parent == nullptr) return BRect();
  // Leaves at least one pixel between the plate and the panel's edge.
  const BRect inside = parent->Bounds().InsetByCopy(1, 1);
  const float w = width - 1, h = kHeight - 1;
  const float centreX = std::floor((knob.left + knob.right) / 2 - w / 2);
  const float centreY = std::floor((knob.top + knob.bottom) / 2 - h / 2);
  // The plate may slide by its own span plus the knob's, which takes it past the knob's corner to
  // places diagonal to it.
  const float slideX = w + knob.Width(), slideY = h + knob.Height();
  const float slide = std::max(slideX, slideY);
  // k is d + o. For a knob at (100, 100, 130, 130) and width 41, w is 40 and centreX is floor(115
  // - 20) = 95, so the first place tried is (95, 131, 135, 141), directly below. At k = 2 comes d
  // = 2 unmoved, then d = 1 moved by 1 each way. As o stays below k, d is at least 1 and the plate
  // never touches the knob.
  for (float k = 1; k <= kReach + slide; k++) {
    for (float o = 0; o < k && o <= slide; o++) {
      const float d = k - o;
      if (d > kReach) continue;
      for (float sign : {1.0f, -1.0f}) {
        // With no shift both signs give the same places.
        if (o == 0 && sign < 0) continue;
        const float dx = o * sign, dy = o * sign;
        BRect candidates[4];
        int count = 0;
        if (o <= slideX) {
          candidates[count++] = BRect(centreX + dx, knob.bottom + d, centreX + dx + w,
                                      knob.bottom + d + h);
        }
        if (o <= slideY) {
          candidates[count++] = BRect(knob.right + d, centreY + dy, knob.right + d + w,
                                      centreY + dy + h);
        }
        if (o <= slideX) {
          candidates[count++] = BRect(centreX + dx, knob.top - d - h, centreX + dx + w,
                                      knob.top - d);
        }
        if (o <= slideY) {
          candidates[count++] = BRect(knob.left - d - w, centreY + dy, knob.left - d,
                                      centreY + dy + h);
        }
        for (int i = 0; i < count; i++) {
          if (inside.Contains(candidates[i]) && IsClear(candidates[i], knob, ofControls))
            return candidates[i];
        }
      }
    }
  }
  return BRect();
}

BRect TReadoutView::PlaceFor(BRect knob, ReadoutKind kind) const {
  // The kind is part of the key because the width depends on it. A fallback frame is remembered
  // too, so a failed search is not repeated at each turn.
  for (const Place& place : fPlaces)
    if (place.knob == knob && place.kind == kind) return place.frame;
  // A widest text of 34.2 gives ceil(40.2) = 41 pixels, padding included.
  const float width = std::ceil(WidestText(kind) + 2 * kPadding);
  BRect frame = Search(knob, width, true);
  // The second pass may cover controls but still avoids labels.
  if (!frame.IsValid()) frame = Search(knob, width, false);
  if (!frame.IsValid()) {
    // Nowhere clear: just below the knob, within the panel.
    float left = std::floor((knob.left + knob.right) / 2 - width / 2);
    // The inner max keeps the upper limit from falling below 1 in a narrow panel, as std::clamp
    // needs its limits in order.
    if (BView* parent = Parent())
      left = std::clamp(left, 1.0f, std::max(1.0f, parent->Bounds().right - width));
    frame = BRect(left, knob.bottom + 1, left + width - 1, knob.bottom + kHeight);
  }
  fPlaces.push_back(Place{knob, kind, frame});
  return frame;
}

void TReadoutView::ShowValue(const BControl* knob, ReadoutKind kind, int32 value) {
  if (knob == nullptr) return;
  BMessage shown(MSG_READOUT);
  shown.AddInt32(FIELD_KIND, int32(kind));
  const BRect frame = knob->Frame();
  // The order left, top, right, bottom is the one ShowFor reads back by index.
  for (float edge : {frame.left, frame.top, frame.right, frame.bottom})
    shown.AddInt32(FIELD_FRAME, int32(edge));
  shown.AddInt32(FIELD_DATA, value);
  ShowFor(&shown);
}

void TReadoutView::ShowText(const BControl* knob, ReadoutKind kind, const std::string& text,
                            bool held) {
  if (knob != nullptr) ShowAt(knob->Frame(), kind, text, held);
}

void TReadoutView::ShowFor(const BMessage* message) {
  int32 edges[4];
  // With fewer than four edges there is no knob to stand beside, so the message is dropped and the
  // current readout stays as it was.
  for (int32 i = 0; i < 4; i++) {
    if (message->FindInt32(FIELD_FRAME, i, &edges[i]) != B_OK) return;
  }
  const BRect knob{float(edges[0]), float(edges[1]), float(edges[2]), float(edges[3])};
  const ReadoutKind kind = ReadoutKind(message->FindInt32(FIELD_KIND));
  ShowAt(knob, kind, TextFor(kind, message->FindInt32(FIELD_DATA)),
         message->FindInt32(FIELD_HELD) != 0);
}

void TReadoutView::ShowAt(BRect knob, ReadoutKind kind, const std::string& text, bool held) {
  const BRect frame = PlaceFor(knob, kind);
  fText = text;
  MoveTo(frame.left, frame.top);
  ResizeTo(frame.Width(), frame.Height());
  Show();
  // The frame is usually unchanged while a knob turns, so moving and resizing cannot be relied on
  // to redraw the new text.
  Invalidate();

  fHeld = held;
  // Each showing restarts the time: one at 5,000,000 µs ends at 6,000,000, but another at
  // 5,400,000 moves the end to 6,400,000.
  fUntil = system_time() + kHold;
  Check();
}

// Runs on each return of the echo: the readout goes once its time is up; until then the
// echo is kept going, one round at a time.
void TReadoutView::Check() {
  // A held plate lets the loop lapse; the next ShowAt with held false starts it again.
  if (IsHidden() || fHeld) return;
  if (system_time() >= fUntil) {
    HideReadout();
    return;
  }
  // Allows one message under way at a time; otherwise each turn of the knob would start a loop of
  // its own.
  if (!fCheckPending && fEcho != nullptr) {
    fCheckPending = true;
    BMessage check(MSG_READOUT_CHECK);
    fEcho->PostMessage(&check);
  }
}

void TReadoutView::HideReadout() {
  Hide();
  fText.clear();
}
