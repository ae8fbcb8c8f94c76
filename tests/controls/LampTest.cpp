// Lamps in a headless window: colours by state, the click loop, and the clock lamp form.
#include <gtest/gtest.h>

#include "codes/MessageCodes.h"
#include "controls/TLamp.h"
#include "tests/controls/ControlsTestSupport.h"

using namespace controls_test;

namespace {

// Inner is the colour at the lamp's centre, outer that of its ring. The fourth component plays no
// part, as SameRGB compares only red, green and blue.
const rgb_color kDarkInner = {150, 0, 50, 0}, kDarkOuter = {100, 0, 0, 0};
const rgb_color kRedInner = {255, 0, 50, 0}, kRedOuter = {180, 0, 0, 0};
const rgb_color kGreenInner = {50, 255, 0, 0}, kGreenOuter = {0, 180, 0, 0};

class Lamps : public ::testing::Test {
protected:
  void SetUp() override {
    fPrevious = DisplayBackend::Install(&fDisplay);
    fWindow = new TestWindow();
    fRecorder = new Recorder();
  }
  void TearDown() override {
    // The window goes first, with the lamps in it that target the recorder; the previous display
    // is put back last.
    fWindow->Quit();
    fRecorder->Quit();
    DisplayBackend::Install(fPrevious);
  }

  // The lamp at (100, 10): its centre pixel and one on its outer ring, in the window.
  rgb_color Centre() { return fDisplay.Pixel(fWindow, BPoint(110, 20)); }
  rgb_color Ring() { return fDisplay.Pixel(fWindow, BPoint(110, 25)); }

  // Attaching sets the state to 0, so a test must set the state it wants after this call.
  TLamp* AddStepLamp(int16 step) {
    BMessage* message = new BMessage(MSG_LAMP);
    message->AddInt16(FIELD_STEP, step);
    auto* lamp = new TLamp(BRect(100, 10, 120, 30), "lamp", "", message, fRecorder);
    fWindow->AddChild(lamp);
    return lamp;
  }

  HeadlessDisplay fDisplay;
  DisplayBackend* fPrevious = nullptr;
  TestWindow* fWindow = nullptr;
  Recorder* fRecorder = nullptr;
};

// States 7 and -1 have no colours of their own: they are drawn dark, yet State() still returns
// them unchanged.
TEST_F(Lamps, EachStateHasItsColoursAndOthersLookDark) {
  TLamp* lamp = AddStepLamp(3);
  fWindow->Show();
  const struct {
    int32 state;
    rgb_color inner, outer;
  } cases[] = {
      {1, kRedInner, kRedOuter}, {2, kGreenInner, kGreenOuter}, {0, kDarkInner, kDarkOuter},
      {7, kDarkInner, kDarkOuter}, {-1, kDarkInner, kDarkOuter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state);
    // RunOnWindow returns once the window is idle, so the pixels read next show the new state.
    RunOnWindow(fDisplay, fWindow, [&] { lamp->SetValue(c.state); });
    EXPECT_TRUE(SameRGB(Centre(), c.inner));
    EXPECT_TRUE(SameRGB(Ring(), c.outer));
    RunOnWindow(fDisplay, fWindow, [&] {
      EXPECT_EQ(lamp->State(), c.state);
      EXPECT_EQ(lamp->Value(), 0);  // the control's own value is not used
    });
  }
  EXPECT_EQ(fRecorder->Count(), 0u);  // setting a state sends nothing
}

TEST_F(Lamps, AttachingResetsTheState) {
  BMessage* message = new BMessage(MSG_LAMP);
  auto* lamp = new TLamp(BRect(100, 10, 120, 30), "lamp", "", message, fRecorder);
  // State 2 would show green, so a state that outlived the attach would fail both checks below.
  lamp->SetValue(2);
  fWindow->AddChild(lamp);
  EXPECT_EQ(lamp->State(), 0);
  fWindow->Show();
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  EXPECT_TRUE(SameRGB(Centre(), kDarkInner));
}

TEST_F(Lamps, ClickSendsOnceShowsGreenWhileHeldThenDark) {
  TLamp* lamp = AddStepLamp(3);
  fWindow->Show();
  // Red beforehand, so that green must come from the press, and dark at the end shows that the
  // click clears the state rather than restoring it.
  RunOnWindow(fDisplay, fWindow, [&] { lamp->SetValue(1); });

  fDisplay.MouseDown(fWindow, BPoint(110, 20));
  ASSERT_TRUE(fRecorder->WaitForCount(1));
  // The window thread is inside the lamp's loop now; the screen shows it green.
  EXPECT_TRUE(Eventually([&] { return SameRGB(Centre(), kGreenInner); }));
  EXPECT_TRUE(SameRGB(Ring(), kGreenOuter));
  // Nothing may wait for an idle window before this release, as the window's thread stays in the
  // lamp's loop while the button is down.
  fDisplay.MouseUp(fWindow, BPoint(110, 20));
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));

  EXPECT_TRUE(SameRGB(Centre(), kDarkInner));
  RunOnWindow(fDisplay, fWindow, [&] { EXPECT_EQ(lamp->State(), 0); });
  std::vector<BMessage> sent = fRecorder->Messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].what, MSG_LAMP);
  EXPECT_EQ(sent[0].FindInt16(FIELD_STEP), 3);
  EXPECT_TRUE(fWindow->fCodes.empty());
}

TEST_F(Lamps, ClickShorterThanOnePollStillEndsDark) {
  TLamp* lamp = AddStepLamp(9);
  fWindow->Show();
  RunOnWindow(fDisplay, fWindow, [&] { lamp->SetValue(2); });
  {
    // Both events queue behind the latch, so the button is already up when the lamp handles the
    // press. At the end of the block the latch lets the thread go and waits until it is idle.
    WindowLatch latch(fDisplay, fWindow);
    fDisplay.MouseDown(fWindow, BPoint(110, 20));
    fDisplay.MouseUp(fWindow, BPoint(110, 20));
  }
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  EXPECT_TRUE(SameRGB(Centre(), kDarkInner));
  // The recorder handles messages on its own thread, so an idle window does not mean that the
  // message has been counted.
  ASSERT_TRUE(fRecorder->WaitForCount(1));
  EXPECT_EQ(fRecorder->Count(), 1u);
}

TEST_F(Lamps, LampWithoutMessageIgnoresClicks) {
  auto* lamp = new TLamp(BRect(100, 10, 120, 30), "tempo", "");
  fWindow->AddChild(lamp);
  fWindow->Show();
  RunOnWindow(fDisplay, fWindow, [&] { lamp->SetValue(1); });
  fDisplay.MouseDown(fWindow, BPoint(110, 20));
  fDisplay.MouseUp(fWindow, BPoint(110, 20));
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  // A click handled as in the tests above would leave the lamp dark; still red means that it
  // changed nothing.
  EXPECT_TRUE(SameRGB(Centre(), kRedInner));
  RunOnWindow(fDisplay, fWindow, [&] { EXPECT_EQ(lamp->State(), 1); });
  EXPECT_TRUE(fWindow->fCodes.empty());
  EXPECT_EQ(fRecorder->Count(), 0u);
}

}  // namespace
