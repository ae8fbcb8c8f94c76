#pragma once
#include <string>
#include <vector>

#include "controls/ReadoutKind.h"
#include "platform/interface/View.h"

class BControl;
class BMenu;
class Tparrot;

// The panel's value readout: a small amber plate that shows what a knob is being turned
// to, in a musician's terms, beside that knob, until a second after the last turn (or
// while the mouse still holds the knob). Knobs post it "rdot" with the kind of value they
// hold and their frame; it works out the text, finds its place and keeps its own time.
//
// Its place is the free spot nearest the knob: inside the panel, clear of every label the
// panel draws, and clear of every control where such a spot exists near enough. One place
// per knob, sized for the widest text that knob can show, so the plate stays put while
// the value changes.
class TReadoutView : public BView {
public:
  // How long a readout stays after the last turn.
  static constexpr bigtime_t kHold = 1000000;  // microseconds

  TReadoutView();

  // What the readout must keep clear of, in the parent's coordinates: the labels (never
  // covered) and the controls (covered only when no other place is near).
  void SetKeepClear(const std::vector<BRect>& labels, const std::vector<BRect>& controls);
  // Where the texts of the duty knob and of row C's knobs find what they depend on: the
  // tempo knob's value, and the role chosen in row C's menu.
  void SetTempoKnob(const BControl* knob) { fTempoKnob = knob; }
  void SetRowCMenu(const BMenu* menu) { fRowCMenu = menu; }
  // The tempo of a JACK transport the clock follows (beats per minute; 0 when none): the
  // tempo knob's readout shows it instead of the knob's own, which has no say then.
  void SetTransportTempo(double beatsPerMinute) { fTransportTempo = beatsPerMinute; }
  // An exact tempo set (beats per minute; 0 when none): the tempo knob's readout shows it,
  // a followed transport's aside.
  void SetExactTempo(double beatsPerMinute) { fExactTempo = beatsPerMinute; }
  // Shows a value for a knob as though it had just been turned.
  void ShowValue(const BControl* knob, ReadoutKind kind, int32 value);
  // Shows `text` in a knob's place: kept while `held`, else for kHold.
  void ShowText(const BControl* knob, ReadoutKind kind, const std::string& text, bool held);

  // The text shown, and the frame it is shown in (in the parent's coordinates; invalid
  // while hidden).
  const char* Text() const { return fText.c_str(); }
  BRect Shown() const;

  // The text for a value of a kind, as the readout shows it.
  std::string TextFor(ReadoutKind kind, int32 value) const;
  // The readout's frame for a knob (its frame in the parent) of a kind.
  BRect PlaceFor(BRect knob, ReadoutKind kind) const;

  void AttachedToWindow() override;
  void DetachedFromWindow() override;
  void Draw(BRect updateRect) override;
  void MessageReceived(BMessage* message) override;

private:
  struct Place {
    BRect knob;
    ReadoutKind kind;
    BRect frame;
  };

  void ShowFor(const BMessage* message);
  void ShowAt(BRect knob, ReadoutKind kind, const std::string& text, bool held);
  void Check();
  void HideReadout();
  bool RowCIsNumeric() const;
  float WidestText(ReadoutKind kind) const;
  bool IsClear(BRect frame, BRect knob, bool ofControls) const;
  BRect Search(BRect knob, float width, bool ofControls) const;

  std::vector<BRect> fLabels;
  std::vector<BRect> fControls;
  const BControl* fTempoKnob = nullptr;
  const BMenu* fRowCMenu = nullptr;
  double fTransportTempo = 0;
  double fExactTempo = 0;
  mutable std::vector<Place> fPlaces;  // found once per knob

  std::string fText;
  Tparrot* fEcho = nullptr;  // brings MSG_READOUT_CHECK back every 20 ms
  bool fCheckPending = false;
  bool fHeld = false;  // the mouse still holds the knob: the readout stays
  bigtime_t fUntil = 0;
};
