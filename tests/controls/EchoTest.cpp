// The tracking looper's echo, timed exactly under virtual time.
#include <gtest/gtest.h>

#include "codes/MessageCodes.h"
#include "controls/TVolumenob.h"
#include "controls/Tparrot.h"
#include "platform/kernel/VirtualTimeSource.h"
#include "tests/controls/ControlsTestSupport.h"

using namespace controls_test;

namespace {

using Arrival = MessageRecorder::Entry;

// A view that notes each message it receives with the time.
class RecordingView : public BView {
public:
  RecordingView() : BView(BRect(0, 0, 9, 9), "echo", B_FOLLOW_NONE, 0) {}
  void MessageReceived(BMessage* message) override { fArrivals.Add(*message); }
  std::vector<Arrival> Arrivals() { return fArrivals.Entries(); }

private:
  MessageRecorder fArrivals;
};

// Notes when its drag began and when each poll came back.
class TimedKnob : public TVolumenob {
public:
  using TVolumenob::TVolumenob;
  void MouseDown(BPoint where) override {
    // Stamped before the base class starts the drag, so that the gap to the first poll cannot come
    // out shorter than it was.
    fPressed = system_time();
    TVolumenob::MouseDown(where);
  }
  void MessageReceived(BMessage* message) override {
    if (message->what == MSG_POLL) {
      // Polls arrive on the window's thread while the test reads the list from its own, hence the
      // lock here and in Polls().
      std::lock_guard<std::mutex> lock(fLock);
      fPolls.push_back(system_time());
    }
    TVolumenob::MessageReceived(message);
  }
  std::vector<bigtime_t> Polls() {
    std::lock_guard<std::mutex> lock(fLock);
    return fPolls;
  }
  std::atomic<bigtime_t> fPressed{0};

private:
  std::mutex fLock;
  std::vector<bigtime_t> fPolls;
};

class Echo : public ::testing::Test {
protected:
  void SetUp() override {
    // Virtual time goes in first, so that the window, made last, runs on it from the start.
    // TearDown undoes the steps in reverse, with the window gone before the display and clock are
    // taken away.
    TimeSource::Install(&fTime);
    fPrevious = DisplayBackend::Install(&fDisplay);
    fWindow = new TestWindow();
  }
  void TearDown() override {
    fWindow->Quit();
    DisplayBackend::Install(fPrevious);
    TimeSource::Install(nullptr);
  }

  VirtualTimeSource fTime{1'000'000};
  HeadlessDisplay fDisplay;
  DisplayBackend* fPrevious = nullptr;
  TestWindow* fWindow = nullptr;
};

TEST_F(Echo, ParrotSendsTheSameMessageBackToItsViewTwentyMillisecondsLater) {
  auto* view = new RecordingView();
  fWindow->AddChild(view);
  fWindow->Show();
  Tparrot* parrot = new Tparrot(view);

  BMessage message(FourCC("test"));
  message.AddInt16(FIELD_STEP, 7);
  message.AddInt32(FIELD_DATA, -99);
  // Read before the post, so that back.when - sent covers the whole delay.
  bigtime_t sent = system_time();
  parrot->PostMessage(&message);
  ASSERT_TRUE(Eventually([&] { return view->Arrivals().size() == 1; }));

  Arrival back = view->Arrivals()[0];
  EXPECT_EQ(back.message.what, FourCC("test"));
  EXPECT_EQ(back.message.FindInt16(FIELD_STEP), 7);
  EXPECT_EQ(back.message.FindInt32(FIELD_DATA), -99);
  EXPECT_GE(back.when - sent, Tparrot::kEchoDelay);
  parrot->Quit();
}

TEST_F(Echo, DragPollsComeBackNoSoonerThanTwentyMillisecondsApart) {
  auto* recorder = new Recorder();
  auto* knob = new TimedKnob(BRect(10, 10, 30, 30), "porB", "", new BMessage(MSG_CONTROL_B),
                             recorder);
  fWindow->AddChild(knob);
  fWindow->Show();

  // The knob's centre is at (20, 20) in the window, so (25, 20) lies straight right of it and (20,
  // 15) straight up.
  fDisplay.MouseDown(fWindow, BPoint(25, 20));  // right: 108
  // Three polls give two gaps to measure. The pointer rests meanwhile, so these polls add no
  // message, and the second one comes from the move below.
  ASSERT_TRUE(Eventually([&] { return knob->Polls().size() >= 3; }));
  fDisplay.MouseMove(fWindow, BPoint(20, 15));  // up: 63
  // The button stays down until 63 has arrived; released sooner, the drag could end before a poll
  // saw the move.
  ASSERT_TRUE(recorder->WaitForCount(2));
  fDisplay.MouseUp(fWindow, BPoint(20, 15));
  ASSERT_TRUE(recorder->WaitForCount(3));
  ASSERT_TRUE(fDisplay.WaitIdle(fWindow));

  EXPECT_EQ(Describe(recorder->Messages()),
            (std::vector<std::string>{"ctrb:108", "ctrb:63", "msup"}));
  std::vector<bigtime_t> polls = knob->Polls();
  ASSERT_GE(polls.size(), 3u);
  // The first poll has none before it, so it is measured from the press.
  EXPECT_GE(polls[0] - knob->fPressed.load(), Tparrot::kEchoDelay);
  for (size_t i = 1; i < polls.size(); i++)
    EXPECT_GE(polls[i] - polls[i - 1], Tparrot::kEchoDelay) << "poll " << i;
  recorder->Quit();
}

}  // namespace
