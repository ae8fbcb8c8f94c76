// The mouse wheel on knobs and the selector, and the readouts knobs report while turned.
#include <gtest/gtest.h>

#include "codes/MessageCodes.h"
#include "controls/TSelectnob.h"
#include "controls/TVolumenob.h"
#include "tests/controls/ControlsTestSupport.h"

using namespace controls_test;
using Strings = std::vector<std::string>;

namespace {

// "value held" for each readout.
Strings Readouts(const std::vector<BMessage>& messages) {
  Strings out;
  for (const BMessage& m : messages) {
    EXPECT_EQ(m.what, MSG_READOUT);
    out.push_back(std::to_string(m.FindInt32(FIELD_DATA)) + (m.FindInt32(FIELD_HELD) ? " held" : ""));
  }
  return out;
}

class Wheel : public ::testing::Test {
protected:
  void SetUp() override {
    fPrevious = DisplayBackend::Install(&fDisplay);
    fWindow = new TestWindow();
    fTarget = new Recorder();
    fReadouts = new Recorder();
  }
  void TearDown() override {
    fWindow->Quit();
    fTarget->Quit();
    fReadouts->Quit();
    DisplayBackend::Install(fPrevious);
  }

  // Turns the wheel over `where` and waits until the window has handled it.
  void Turn(BPoint where, float deltaY) {
    fDisplay.Wheel(fWindow, where, deltaY);
    ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  }

  // What reached the target after the first `skip` messages.
  Strings SentAfter(size_t skip) {
    Strings all = Describe(fTarget->Messages());
    return Strings(all.begin() + long(std::min(skip, all.size())), all.end());
  }

  HeadlessDisplay fDisplay;
  DisplayBackend* fPrevious = nullptr;
  TestWindow* fWindow = nullptr;
  Recorder* fTarget = nullptr;
  Recorder* fReadouts = nullptr;
};

// Each turn, from the value the knob holds, gives what a drag to the new value sends and
// then "msup"; at a stop only "msup".
TEST_F(Wheel, NotchesTurnKnobsByOneWithinTheirStops) {
  BMessage* message = new BMessage(MSG_VOLUME);
  message->AddInt16(FIELD_ROW, 1);
  message->AddInt16(FIELD_STEP, 3);
  auto* knob = new TVolumenob(BRect(10, 10, 30, 30), "vola", "", message, fTarget);
  knob->SetReadoutTarget(fReadouts, ReadoutKind::kNote);
  auto* selector = new TSelectnob(BRect(50, 10, 80, 40), "togul", "", new BMessage(MSG_SELECT),
                                  fTarget);
  fWindow->AddChild(knob);
  fWindow->AddChild(selector);
  selector->SetValue(2);
  fWindow->Show();
  ASSERT_TRUE(fTarget->WaitForCount(1));  // slct 2 (the attach sends nothing)

  const BPoint onKnob(15, 25), onSelector(65, 25);
  struct Case {
    BPoint where;
    float deltaY;
    int32 setFirst;  // a value the panel sets before the turn, or kKeep
    Strings sent;
  };
  constexpr int32 kKeep = -1000;
  const Case cases[] = {
      {onKnob, -1, kKeep, {"volm:0", "msup"}},     // up is clockwise
      {onKnob, -1, kKeep, {"volm:1", "msup"}},
      {onKnob, 2, kKeep, {"volm:-1", "msup"}},     // two notches down at once
      {onKnob, 1, kKeep, {"msup"}},                // at the counter-clockwise stop
      {onKnob, -3, 126, {"volm:126", "volm:127", "msup"}},  // clamped to 127
      {onKnob, -1, kKeep, {"msup"}},               // at the clockwise stop
      {onKnob, 0.2f, kKeep, {}},                   // less than a notch: nothing
      {onSelector, -1, kKeep, {"msup"}},           // already at Repeat
      {onSelector, 1, kKeep, {"slct:1", "msup"}},
      {onSelector, 5, kKeep, {"slct:0", "msup"}},  // held at Step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "turn " << c.deltaY << " at " << c.where.x);
    ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
    size_t before = fTarget->Count();
    if (c.setFirst != kKeep) {
      RunOnWindow(fDisplay, fWindow, [&] { knob->SetValue(c.setFirst); });
    }
    Turn(c.where, c.deltaY);
    ASSERT_TRUE(fTarget->WaitForCount(before + c.sent.size()));
    EXPECT_EQ(SentAfter(before), c.sent);
  }

  // One readout a turn on the knob that has a readout target, with the value it shows;
  // none for the panel's own SetValue.
  ASSERT_TRUE(fReadouts->WaitForCount(6));
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  EXPECT_EQ(Readouts(fReadouts->Messages()), (Strings{"0", "1", "-1", "-1", "127", "127"}));
  // Each says what kind of value the knob holds and where the knob is.
  BMessage first = fReadouts->Messages()[0];
  EXPECT_EQ(first.FindInt32(FIELD_KIND), int32(ReadoutKind::kNote));
  int32 edges[4] = {};
  for (int32 i = 0; i < 4; i++) EXPECT_EQ(first.FindInt32(FIELD_FRAME, i, &edges[i]), B_OK);
  EXPECT_EQ(BRect(edges[0], edges[1], edges[2], edges[3]), BRect(10, 10, 30, 30));
}

TEST_F(Wheel, WheelIsIgnoredWhileTheMouseHoldsTheKnobAndDragsReportTheirReadouts) {
  auto* knob = new TVolumenob(BRect(10, 10, 30, 30), "duty", "", new BMessage(MSG_DUTY), fTarget);
  knob->SetReadoutTarget(fReadouts, ReadoutKind::kDuty);
  fWindow->AddChild(knob);
  knob->SetValue(64);
  fWindow->Show();
  const BPoint center(20, 20);

  fDisplay.MouseDown(fWindow, center + BPoint(0, -5));  // up: 63
  ASSERT_TRUE(fTarget->WaitForCount(2));
  Turn(center, -1);
  fDisplay.MouseMove(fWindow, center + BPoint(5, 0));   // right: 108
  ASSERT_TRUE(fTarget->WaitForCount(3));
  fDisplay.MouseUp(fWindow, center + BPoint(5, 0));
  ASSERT_TRUE(fTarget->WaitForCount(4));
  ASSERT_TRUE(fReadouts->WaitForCount(3));
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  EXPECT_EQ(Describe(fTarget->Messages()),
            (Strings{"duty:64", "duty:63", "duty:108", "msup"}));
  // Held while the button is down; the last one, at the release, lets the readout go.
  EXPECT_EQ(Readouts(fReadouts->Messages()), (Strings{"63 held", "108 held", "108"}));
}

}  // namespace
