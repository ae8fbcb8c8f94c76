// Knobs and the selector in a headless window: what they send and draw, and drags.
#include <gtest/gtest.h>

#include <cmath>

#include "codes/MessageCodes.h"
#include "controls/TSelectnob.h"
#include "controls/TVolumenob.h"
#include "tests/controls/ControlsTestSupport.h"

using namespace controls_test;
using Strings = std::vector<std::string>;

namespace {

// Counts the drag polls that come back from the tracking looper.
template <class Knob>
class Polled : public Knob {
public:
  using Knob::Knob;
  void MessageReceived(BMessage* message) override {
    if (message->what == MSG_POLL) fPolls++;
    Knob::MessageReceived(message);
  }
  std::atomic<int> fPolls{0};
};

class Knobs : public ::testing::Test {
protected:
  void SetUp() override {
    fPrevious = DisplayBackend::Install(&fDisplay);
    fWindow = new TestWindow();
    fRecorder = new Recorder();
  }
  void TearDown() override {
    fWindow->Quit();
    fRecorder->Quit();
    DisplayBackend::Install(fPrevious);
  }

  // Moves the live pointer and waits until the knob has polled it at least once.
  template <class Knob>
  void MoveAndPoll(Knob* knob, BPoint where) {
    fDisplay.MouseMove(fWindow, where);
    int seen = knob->fPolls.load();
    ASSERT_TRUE(Eventually([&] { return knob->fPolls.load() >= seen + 2; }));
  }

  HeadlessDisplay fDisplay;
  DisplayBackend* fPrevious = nullptr;
  TestWindow* fWindow = nullptr;
  Recorder* fRecorder = nullptr;
};

// Attached, a knob shows -1 and sends nothing; every value set after is drawn and sent,
// the same value again too; a value only shown is drawn and not sent.
TEST_F(Knobs, SettingAValueMovesThePointerAndSendsItEveryTime) {
  BMessage* message = new BMessage(MSG_VOLUME);
  message->AddInt16(FIELD_ROW, 2);
  message->AddInt16(FIELD_STEP, 5);
  auto* knob = new TVolumenob(BRect(10, 10, 30, 30), "vola", "", message, fRecorder);
  fWindow->AddChild(knob);  // attaches now, on this thread

  EXPECT_EQ(knob->Center(), BPoint(10, 10));
  EXPECT_FLOAT_EQ(knob->Radius(), 9);

  const struct {
    int32 value;
    float angle;
    float x, y;  // pointer end; NaN where only the angle matters
  } cases[] = {
      {-1, 218, 2.897f, 15.527f},  // state right after attaching
      {63, 90, 10.007f, 1.000f},   // a hair right of vertical
      {108, 0, 19.0f, 10.0f},
      {127, -38, 17.094f, 15.539f},
      {200, -38, 17.094f, 15.539f},  // rests at the clockwise stop
      {-7, 218, 2.897f, 15.527f},
      {-7, 218, 2.897f, 15.527f},  // the same value again is sent again
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    const auto& c = cases[i];
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    if (i > 0) knob->SetValue(c.value);
    EXPECT_EQ(knob->Value(), c.value);
    EXPECT_FLOAT_EQ(knob->Angle(), c.angle);
    EXPECT_NEAR(knob->PointerEnd().x, c.x, 0.001);
    EXPECT_NEAR(knob->PointerEnd().y, c.y, 0.001);
  }
  knob->ShowValue(108);
  EXPECT_EQ(knob->Value(), 108);
  EXPECT_FLOAT_EQ(knob->Angle(), 0);

  ASSERT_TRUE(fRecorder->WaitForCount(std::size(cases) - 1));
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  std::vector<BMessage> sent = fRecorder->Messages();
  ASSERT_EQ(sent.size(), std::size(cases) - 1);
  for (size_t i = 0; i < sent.size(); i++) {
    EXPECT_EQ(sent[i].what, MSG_VOLUME);
    EXPECT_EQ(sent[i].FindInt32(FIELD_DATA), cases[i + 1].value);
    EXPECT_EQ(sent[i].FindInt16(FIELD_ROW), 2);
    EXPECT_EQ(sent[i].FindInt16(FIELD_STEP), 5);
  }
}

TEST_F(Knobs, DrawsRimShadowFaceAndPointer) {
  auto* knob = new TVolumenob(BRect(10, 10, 30, 30), "duty", "", new BMessage(MSG_DUTY), fRecorder);
  fWindow->AddChild(knob);
  fWindow->Show();
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  const rgb_color rim = {128, 128, 128, 0}, shadow = {100, 100, 100, 0},
                  face = {150, 150, 150, 0}, white = {255, 255, 255, 0};
  // Window point = knob point + (10, 10); the knob's centre is its pixel (10, 10).
  auto at = [&](float x, float y) { return fDisplay.Pixel(fWindow, BPoint(10 + x, 10 + y)); };
  EXPECT_TRUE(SameRGB(at(4, 4), rim));       // upper left, lit
  EXPECT_TRUE(SameRGB(at(18, 10), shadow));  // right, the shadowed half
  EXPECT_TRUE(SameRGB(at(10, 13), face));
  EXPECT_TRUE(SameRGB(at(6, 13), white));    // on the pointer at the counter-clockwise stop

  RunOnWindow(fDisplay, fWindow, [&] { knob->SetValue(108); });
  EXPECT_TRUE(SameRGB(at(18, 10), white));   // pointing right now
  EXPECT_TRUE(SameRGB(at(6, 13), face));     // the old pointer is covered
}

TEST_F(Knobs, DragSendsEachNewValueOnceThenMouseUp) {
  auto* knob = new Polled<TVolumenob>(BRect(10, 10, 30, 30), "porA", "",
                                      new BMessage(MSG_CONTROL_A), fRecorder);
  fWindow->AddChild(knob);
  fWindow->Show();
  const BPoint center(20, 20);  // in the window

  fDisplay.MouseDown(fWindow, center + BPoint(-5, 0));  // left: 18, at once
  ASSERT_TRUE(fRecorder->WaitForCount(1));
  MoveAndPoll(knob, center + BPoint(-5, -0.05f));       // still within 18's band
  EXPECT_EQ(fRecorder->Count(), 1u);
  fDisplay.MouseMove(fWindow, center + BPoint(0, -5));  // up: 63
  ASSERT_TRUE(fRecorder->WaitForCount(2));
  fDisplay.MouseMove(fWindow, center + BPoint(10, -10));  // up right: 85
  ASSERT_TRUE(fRecorder->WaitForCount(3));
  MoveAndPoll(knob, center + BPoint(9, -9));            // same direction, nearer
  fDisplay.MouseMove(fWindow, center + BPoint(10, 10));  // into the dead zone: 127
  ASSERT_TRUE(fRecorder->WaitForCount(4));
  fDisplay.MouseUp(fWindow, center + BPoint(10, 10));
  ASSERT_TRUE(fRecorder->WaitForCount(5));
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));

  EXPECT_EQ(Describe(fRecorder->Messages()),
            (Strings{"ctra:18", "ctra:63", "ctra:85", "ctra:127", "msup"}));
  RunOnWindow(fDisplay, fWindow, [&] { EXPECT_EQ(knob->Value(), 127); });
}

TEST_F(Knobs, PressReleasedBeforeTheFirstPollSendsOnlyMouseUp) {
  auto* knob = new TVolumenob(BRect(10, 10, 30, 30), "duty", "", new BMessage(MSG_DUTY), fRecorder);
  fWindow->AddChild(knob);
  knob->SetValue(64);
  fWindow->Show();
  {
    WindowLatch latch(fDisplay, fWindow);
    fDisplay.MouseDown(fWindow, BPoint(25, 20));
    fDisplay.MouseUp(fWindow, BPoint(25, 20));
  }
  ASSERT_TRUE(fRecorder->WaitForCount(2));
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  EXPECT_EQ(Describe(fRecorder->Messages()), (Strings{"duty:64", "msup"}));
  EXPECT_EQ(knob->Value(), 64);
}

TEST_F(Knobs, KnobWithoutValueMessageSendsOnlyTheMouseUp) {
  auto* knob = new TVolumenob(BRect(10, 10, 30, 30), "quiet", "", nullptr, fRecorder);
  fWindow->AddChild(knob);
  fWindow->Show();
  fDisplay.MouseDown(fWindow, BPoint(20, 15));  // straight up
  fDisplay.MouseUp(fWindow, BPoint(20, 15));
  ASSERT_TRUE(fRecorder->WaitForCount(1));
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  EXPECT_EQ(Describe(fRecorder->Messages()), (Strings{"msup"}));
}

TEST_F(Knobs, KnobWithoutTargetFollowsTheMouseAndSendsNothing) {
  auto* knob = new Polled<TVolumenob>(BRect(10, 10, 30, 30), "plain", "");
  fWindow->AddChild(knob);
  fWindow->Show();
  fDisplay.MouseDown(fWindow, BPoint(20, 15));  // straight up
  ASSERT_TRUE(Eventually([&] { return knob->fPolls.load() >= 1; }));
  RunOnWindow(fDisplay, fWindow, [&] { EXPECT_EQ(knob->Value(), 63); });
  fDisplay.MouseUp(fWindow, BPoint(20, 15));
  // Wait for the chain of polls to end: no poll for a while after the release.
  ASSERT_TRUE(Eventually([&] {
    int before = knob->fPolls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return knob->fPolls.load() == before;
  }));
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  EXPECT_TRUE(fWindow->fCodes.empty());  // not even "msup" went to the window
  EXPECT_EQ(fRecorder->Count(), 0u);
}

TEST_F(Knobs, KnobRemovedDuringADragTakesItsTrackingLooperWithIt) {
  auto* knob = new Polled<TVolumenob>(BRect(10, 10, 30, 30), "porB", "",
                                      new BMessage(MSG_CONTROL_B), fRecorder);
  auto* other = new Polled<TVolumenob>(BRect(50, 10, 70, 30), "duty", "",
                                       new BMessage(MSG_DUTY), fRecorder);
  fWindow->AddChild(knob);
  fWindow->AddChild(other);
  fWindow->Show();
  fDisplay.MouseDown(fWindow, BPoint(25, 20));
  ASSERT_TRUE(Eventually([&] { return knob->fPolls.load() >= 2; }));

  // The button is still down: an echo may be on its way when the knob goes.
  RunOnWindow(fDisplay, fWindow, [&] {
    fWindow->RemoveChild(knob);
    delete knob;
  });
  size_t sent = fRecorder->Count();
  // The window goes on working: the other knob still drags.
  fDisplay.MouseUp(fWindow, BPoint(25, 20));
  fDisplay.MouseDown(fWindow, BPoint(60, 15));
  ASSERT_TRUE(Eventually([&] { return other->fPolls.load() >= 2; }));
  fDisplay.MouseUp(fWindow, BPoint(60, 15));
  ASSERT_TRUE(fRecorder->WaitForCount(sent + 2));
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  std::vector<std::string> tail = Describe(fRecorder->Messages());
  tail.erase(tail.begin(), tail.begin() + long(sent));
  EXPECT_EQ(tail, (Strings{"duty:63", "msup"}));
}

TEST_F(Knobs, SelectorSweepFromLeftOverTheTopSendsEachDetentOnce) {
  auto* selector = new Polled<TSelectnob>(BRect(50, 10, 80, 40), "togul", "",
                                          new BMessage(MSG_SELECT), fRecorder);
  fWindow->AddChild(selector);
  EXPECT_FLOAT_EQ(selector->Angle(), 210);  // -1 from the attach, not sent
  selector->SetValue(2);
  EXPECT_FLOAT_EQ(selector->Angle(), 30);
  fWindow->Show();
  const BPoint center(65, 25);

  fDisplay.MouseDown(fWindow, center + BPoint(-10, 0));  // left: 0
  ASSERT_TRUE(fRecorder->WaitForCount(2));
  const BPoint sweep[] = {{-10, -3}, {-7, -7}, {-5, -9}, {-3, -10}, {0, -10},
                          {3, -10},  {5, -9},  {7, -7},  {10, -3},  {10, 0}, {10, 8}};
  for (BPoint p : sweep) MoveAndPoll(selector, center + p);
  fDisplay.MouseUp(fWindow, center + BPoint(10, 8));
  ASSERT_TRUE(fRecorder->WaitForCount(5));
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));

  EXPECT_EQ(Describe(fRecorder->Messages()),
            (Strings{"slct:2", "slct:0", "slct:1", "slct:2", "msup"}));
  // The pointer sits on the detent, not under the mouse.
  const double detent = 30.0 / 180 * 3.14f;
  EXPECT_NEAR(selector->PointerEnd().x, 15 + 14 * std::cos(detent), 0.001);
  EXPECT_NEAR(selector->PointerEnd().y, 15 - 14 * std::sin(detent), 0.001);
}

}  // namespace
