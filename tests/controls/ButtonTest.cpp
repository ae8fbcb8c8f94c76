// Push buttons: both edges of a click, in order with the pressed look.
#include <gtest/gtest.h>

#include "codes/MessageCodes.h"
#include "controls/TButton.h"
#include "tests/controls/ControlsTestSupport.h"
#include "tests/support/CodeText.h"

using namespace controls_test;
using Strings = std::vector<std::string>;

namespace {

// Logs, on the window thread, each send and each change of look.
class LoggedButton : public TButton {
public:
  using TButton::TButton;
  // A null message stands for the button's own, whose code Command() gives. Logging comes before
  // the base call, so the log shows the order in which the button made its calls.
  status_t Invoke(BMessage* message) override {
    fLog.push_back("send " + CodeText(message ? message->what : Command()));
    return TButton::Invoke(message);
  }
  // Logs each call, even one that leaves the value as it was, so a needless second change of look
  // would fail the comparison.
  void SetValue(int32 value) override {
    fLog.push_back("look " + std::to_string(value));
    TButton::SetValue(value);
  }
  // Written on the window thread, so tests read it inside RunOnWindow.
  Strings fLog;
};

// Gives each test a window on a headless display of its own. Input is queued through fDisplay,
// WaitIdle lets the window work through it, and only then are the results read.
class Buttons : public ::testing::Test {
protected:
  // The display is installed before the window is made, and the one it replaces is kept for
  // TearDown.
  void SetUp() override {
    fPrevious = DisplayBackend::Install(&fDisplay);
    fWindow = new TestWindow();
  }
  // Quit also deletes the window and the buttons added to it, so nothing here deletes them. It
  // comes first, while the test's display is still installed.
  void TearDown() override {
    fWindow->Quit();
    DisplayBackend::Install(fPrevious);
  }

  // Copies the codes on the window's own thread. The list is not cleared, so each later check in a
  // test repeats the earlier codes: "shot", then "shot", "btup".
  Strings WindowCodes() {
    Strings codes;
    RunOnWindow(fDisplay, fWindow, [&] {
      for (uint32 what : fWindow->fCodes) codes.push_back(CodeText(what));
    });
    return codes;
  }

  HeadlessDisplay fDisplay;
  DisplayBackend* fPrevious = nullptr;
  TestWindow* fWindow = nullptr;
};

TEST_F(Buttons, StepButtonSendsOnPressAndOnRelease) {
  auto* button = new LoggedButton(BRect(10, 70, 35, 95), "shotbutton", "", new BMessage(MSG_SHOT),
                                  new BMessage(MSG_BUTTON_UP));
  fWindow->AddChild(button);
  fWindow->Show();

  fDisplay.MouseDown(fWindow, BPoint(20, 80));
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  EXPECT_EQ(WindowCodes(), (Strings{"shot"}));  // no target: the window receives it
  RunOnWindow(fDisplay, fWindow, [&] {
    EXPECT_EQ(button->Value(), 1);  // held down, shown pressed
    EXPECT_TRUE(button->IsFocus());
  });

  fDisplay.MouseUp(fWindow, BPoint(20, 80));
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  EXPECT_EQ(WindowCodes(), (Strings{"shot", "btup"}));
  RunOnWindow(fDisplay, fWindow, [&] {
    EXPECT_EQ(button->Value(), 0);
    // The message goes out before the button looks pressed, but on release the look changes first.
    EXPECT_EQ(button->fLog, (Strings{"send shot", "look 1", "look 0", "send btup"}));
  });
}

TEST_F(Buttons, StartButtonSendsOnlyOnPress) {
  // With no release message given, letting go changes only the look.
  auto* button =
      new LoggedButton(BRect(10, 20, 35, 45), "startbutton", "", new BMessage(MSG_START));
  fWindow->AddChild(button);
  fWindow->Show();
  for (int click = 0; click < 2; click++) {
    fDisplay.MouseDown(fWindow, BPoint(20, 30));
    fDisplay.MouseUp(fWindow, BPoint(20, 30));
  }
  // One wait covers both clicks, which were queued back to back.
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  EXPECT_EQ(WindowCodes(), (Strings{"strt", "strt"}));
  RunOnWindow(fDisplay, fWindow, [&] {
    EXPECT_EQ(button->fLog,
              (Strings{"send strt", "look 1", "look 0", "send strt", "look 1", "look 0"}));
  });
}

TEST_F(Buttons, ReleaseOutsideTheButtonStillReleasesIt) {
  auto* button = new LoggedButton(BRect(10, 70, 35, 95), "shotbutton", "", new BMessage(MSG_SHOT),
                                  new BMessage(MSG_BUTTON_UP));
  fWindow->AddChild(button);
  fWindow->Show();
  fDisplay.MouseDown(fWindow, BPoint(20, 80));
  // The point lies outside the button's frame, which ends at x = 35 and y = 95, so the release
  // must reach the button although the pointer has left it.
  fDisplay.MouseMove(fWindow, BPoint(200, 150));
  fDisplay.MouseUp(fWindow, BPoint(200, 150));
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  EXPECT_EQ(WindowCodes(), (Strings{"shot", "btup"}));
  RunOnWindow(fDisplay, fWindow, [&] { EXPECT_EQ(button->Value(), 0); });
}

// The focused Step button and the space bar: down presses, the key's repeats add nothing,
// up releases; a focus that moves away while the key is down releases it too.
TEST_F(Buttons, SpaceBarWorksTheFocusedButton) {
  auto* button = new LoggedButton(BRect(10, 70, 35, 95), "shotbutton", "", new BMessage(MSG_SHOT),
                                  new BMessage(MSG_BUTTON_UP));
  auto* other = new TButton(BRect(50, 70, 75, 95), "startbutton", "", new BMessage(MSG_START));
  fWindow->AddChild(button);
  fWindow->AddChild(other);
  fWindow->Show();

  fDisplay.KeyDown(fWindow, " ");  // nothing has the focus yet
  fDisplay.KeyUp(fWindow, " ");
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  EXPECT_EQ(WindowCodes(), Strings{});

  // Focus is changed on the window thread, like other work on views.
  RunOnWindow(fDisplay, fWindow, [&] { button->MakeFocus(true); });
  fDisplay.KeyDown(fWindow, " ");
  fDisplay.KeyDown(fWindow, " ");  // the key repeats
  fDisplay.KeyDown(fWindow, " ");
  fDisplay.KeyDown(fWindow, "\n");  // other keys do nothing
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  EXPECT_EQ(WindowCodes(), (Strings{"shot"}));
  // Still held after the repeats and the other key.
  RunOnWindow(fDisplay, fWindow, [&] { EXPECT_EQ(button->Value(), 1); });
  fDisplay.KeyUp(fWindow, " ");
  fDisplay.KeyUp(fWindow, " ");  // a stray second release
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  // The second release finds the button already up and adds no "btup".
  EXPECT_EQ(WindowCodes(), (Strings{"shot", "btup"}));

  fDisplay.KeyDown(fWindow, " ");
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  // Losing the focus is what sends the second "btup" and resets the look; the key's release comes
  // only after that and goes to the other button.
  RunOnWindow(fDisplay, fWindow, [&] { other->MakeFocus(true); });
  fDisplay.KeyUp(fWindow, " ");  // now the other button's, which was never pressed
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));
  // No "strt" appears, so the release alone does not set off the other button.
  EXPECT_EQ(WindowCodes(), (Strings{"shot", "btup", "shot", "btup"}));
  RunOnWindow(fDisplay, fWindow, [&] {
    EXPECT_EQ(button->Value(), 0);
    // Four entries for each of the two presses: the repeats caused neither another send nor
    // another change of look.
    EXPECT_EQ(button->fLog, (Strings{"send shot", "look 1", "look 0", "send btup", "send shot",
                                     "look 1", "look 0", "send btup"}));
  });
}

}  // namespace
