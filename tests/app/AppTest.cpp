// The application shell: its title, what it passes on from other copies, and the order in
// which closing the window stops the instrument.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "codes/MessageCodes.h"
#include "app/OrloApp.h"
#include "platform/app/Messenger.h"
#include "platform/kernel/VirtualTimeSource.h"
#include "tests/panel/HeadlessInstrument.h"
#include "tests/panel/ProbeParts.h"
#include "tests/panel/StandIns.h"

namespace {

MessageRecorder sClockLog;
MessageRecorder sOutputLog;

// The real application and window around an instrument whose loopers log what they handle
// (the clock not ticking).
class ProbeApp : public OrloApp {
public:
  ProbeApp() : OrloApp(Makers{&MakeInstrument, nullptr}) {}

private:
  static TInstrument* MakeInstrument(const char* endpoint) {
    return new TInstrument(endpoint, ProbeParts(&sClockLog, &sOutputLog, false));
  }
};

std::vector<uint32> Codes(const MessageRecorder& log) {
  std::vector<uint32> codes;
  for (const MessageRecorder::Entry& entry : log.Entries()) codes.push_back(entry.message.what);
  return codes;
}

TEST(AppTest, TitleCarriesTheProcessIdAndOtherCopiesReachTheClock) {
  StandIns standIns;
  char dir[] = "/tmp/orlo-app-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("XDG_RUNTIME_DIR", dir, 1);
  DisplayBackend::Install(new HeadlessDisplay());

  ProbeApp* app = new ProbeApp();
  EXPECT_EQ(std::string(app->window->Title()), "Q # " + std::to_string(getpid()));
  ASSERT_TRUE(sClockLog.WaitForCount(MSG_TICK, 1));
  const size_t before = sClockLog.Entries().size();

  // The same codes posted to the window are not the window's business.
  BMessage follow(MSG_EXT_CLOCK);
  follow.AddInt32(FIELD_DATA, 40);
  follow.AddInt32(FIELD_TICK, 3);
  app->window->PostMessage(&follow);
  app->window->PostMessage(MSG_REMOTE_START);

  // As another copy sends them: through the transport between copies.
  BMessenger self(MY_SIG, app->Team());
  self.SendMessage(&follow);
  self.SendMessage(MSG_START);  // not routed from other copies
  self.SendMessage(MSG_INT_CLOCK);
  self.SendMessage(MSG_REMOTE_START);
  self.SendMessage(FourCC("zzzz"));
  for (int i = 0; i < 500 && app->RemoteBacklog() < 5; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(app->RemoteBacklog(), 5);

  // The window is closed once the clock has the last of them (or after the wait gave up).
  BWindow* window = app->window;
  std::thread closer([window] {
    sClockLog.WaitForCount(MSG_REMOTE_START, 1);
    window->PostMessage(B_QUIT_REQUESTED);
  });
  app->Run();
  closer.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  delete app;

  std::vector<uint32> codes = Codes(sClockLog);
  codes.erase(codes.begin(), codes.begin() + before);
  // "iclk" sends the clock back to the tempo knob, which says its value again.
  std::erase(codes, MSG_TEMPO);
  EXPECT_EQ(codes, (std::vector<uint32>{MSG_EXT_CLOCK, MSG_INT_CLOCK, MSG_REMOTE_START,
                                        B_QUIT_REQUESTED}));
  MessageRecorder::Entry forwarded = sClockLog.Entries()[before];
  EXPECT_EQ(forwarded.message.FindInt32(FIELD_DATA), 40);
  EXPECT_EQ(forwarded.message.FindInt32(FIELD_TICK), 3);
  rmdir((std::string(dir) + "/orlo").c_str());
  rmdir(dir);
}

// Closing the window ends the instrument: its clock, then its output, then the application;
// each is asked only once the one before it has ended, with no fixed pauses in between.
TEST(AppTest, ClosingEndsClockThenOutputThenApplication) {
  StandIns standIns;
  HeadlessInstrument instrument(HeadlessInstrument::Options{true, false});
  ASSERT_TRUE(instrument.clockLog.WaitForCount(MSG_TICK, 1));
  ASSERT_TRUE(instrument.WaitReady());
  const BMessenger clock(instrument.Clock());
  const BMessenger output(instrument.Output());
  const BMessenger engine(instrument.Instrument());

  const bigtime_t took = instrument.Close();
  const bigtime_t closed = instrument.ClosedAt();

  auto clockQuit = instrument.clockLog.Only(B_QUIT_REQUESTED);
  auto outputQuit = instrument.outputLog.Only(B_QUIT_REQUESTED);
  ASSERT_EQ(clockQuit.size(), 1u);
  ASSERT_EQ(outputQuit.size(), 1u);
  EXPECT_EQ(clockQuit[0].when - closed, 0);
  // The clock's own quit hook takes 300 us of (simulated) time; the output is asked after.
  EXPECT_GE(outputQuit[0].when - clockQuit[0].when, 300);
  EXPECT_LT(took, 40000);
  // Nothing reaches either looper after its quit request, and both have gone.
  EXPECT_EQ(instrument.clockLog.Entries().back().message.what, B_QUIT_REQUESTED);
  EXPECT_EQ(instrument.outputLog.Entries().back().message.what, B_QUIT_REQUESTED);
  EXPECT_FALSE(clock.IsValid());
  EXPECT_FALSE(output.IsValid());
  EXPECT_FALSE(engine.IsValid());
}

// Each copy already running moves a new window 30 screen pixels down and right, at either
// scale (15 logical pixels where the panel is drawn at twice the size); where the screen
// ends, the windows wrap round to its top left, a little further right each round, and
// never leave the screen, except that a window about as large as the screen still gets
// four places.
TEST(AppTest, NewWindowsCascadeAndWrapInsideTheScreen) {
  const BRect panel(5, 50, 640, 300);
  const struct {
    int32 copies;
    BRect screen;  // logical pixels
    float scale;
    BRect expected;
  } cases[] = {
      {0, BRect(0, 0, 1279, 799), 1, panel},
      {1, BRect(0, 0, 1279, 799), 1, BRect(35, 80, 670, 330)},
      {2, BRect(0, 0, 1279, 799), 1, BRect(65, 110, 700, 360)},
      // 800 x 600: five steps across fit before the window's right edge would leave it.
      {5, BRect(0, 0, 799, 599), 1, BRect(155, 200, 790, 450)},
      {6, BRect(0, 0, 799, 599), 1, BRect(15, 50, 650, 300)},   // the second round
      {12, BRect(0, 0, 799, 599), 1, BRect(25, 50, 660, 300)},  // the third
      // A screen smaller than the window: its top left corner.
      {3, BRect(0, 0, 599, 199), 1, BRect(0, 0, 635, 250)},
      // 1280 x 800 at twice the size (640 x 400 logical pixels), where the window is nearly
      // as wide as the screen: four places, the last ones past its right edge.
      {1, BRect(0, 0, 639, 399), 2, BRect(20, 65, 655, 315)},
      {3, BRect(0, 0, 639, 399), 2, BRect(50, 95, 685, 345)},
      {4, BRect(0, 0, 639, 399), 2, BRect(10, 50, 645, 300)},  // the second round
      // 2560 x 1600 at twice the size: room to spare, as at the normal size.
      {2, BRect(0, 0, 1279, 799), 2, BRect(35, 80, 670, 330)},
  };
  for (const auto& c : cases) {
    const BRect frame = OrloApp::CascadedFrame(panel, c.copies, c.screen, c.scale);
    EXPECT_EQ(frame, c.expected) << c.copies << " copies at scale " << c.scale;
    EXPECT_EQ(frame.Width(), panel.Width());
    EXPECT_EQ(frame.Height(), panel.Height());
  }
}

}  // namespace

