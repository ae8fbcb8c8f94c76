// The interface kit on the headless display: drawing, the view tree, routing of messages
// and mouse events, menu fields and controls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/app/Looper.h"
#include "platform/interface/Box.h"
#include "platform/interface/Button.h"
#include "platform/interface/Control.h"
#include "platform/interface/FltkDisplay.h"
#include "platform/interface/HeadlessDisplay.h"
#include "platform/interface/MenuField.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/PopUpMenu.h"
#include "platform/interface/View.h"
#include "platform/interface/Window.h"
#include "tests/support/MessageRecorder.h"

namespace {

constexpr rgb_color kGrey = {60, 60, 60, 0};
constexpr rgb_color kRed = {200, 0, 0, 0};
constexpr rgb_color kWhite = {255, 255, 255, 0};

// Equal but for antialiasing at an edge pixel that the shape covers almost wholly.
bool SameColour(rgb_color a, rgb_color b) {
  // Allows a difference of 8 either way in each channel: 192 passes for 200, 191 does not. Alpha
  // is not compared.
  auto near = [](int x, int y) { return x - y <= 8 && y - x <= 8; };
  return near(a.red, b.red) && near(a.green, b.green) && near(a.blue, b.blue);
}

// A file name of this test process's own, so parallel runs do not meet.
std::string TempPath(const char* name) {
  return ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

std::string Describe(rgb_color c) {
  // The longest text, "(255, 255, 255)", takes 15 characters and the terminator.
  char text[32];
  std::snprintf(text, sizeof(text), "(%d, %d, %d)", c.red, c.green, c.blue);
  return text;
}

// Remembers the messages it gets, from any thread.
class Recorder : public MessageRecorder {
public:
  void Note(const BMessage* message) { Add(*message); }
  std::vector<uint32> Codes() const {
    std::vector<uint32> codes;
    for (const Entry& entry : Entries()) codes.push_back(entry.message.what);
    return codes;
  }
  // Gives a default message when nothing was recorded, because back() on an empty vector is
  // undefined.
  BMessage Last() const {
    std::vector<Entry> entries = Entries();
    return entries.empty() ? BMessage() : entries.back().message;
  }
};

// Sends what reaches the window's own handler to the recorder and does not call the base class. An
// empty recorder therefore means that no message fell through to the window.
class RecordingWindow : public BWindow {
public:
  explicit RecordingWindow(Recorder* recorder, BRect frame = BRect(0, 0, 199, 99))
      : BWindow(frame, "test", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE),
        fRecorder(recorder) {}
  void MessageReceived(BMessage* message) override { fRecorder->Note(message); }

private:
  Recorder* fRecorder;
};

class RecordingLooper : public BLooper {
public:
  explicit RecordingLooper(Recorder* recorder) : BLooper("recorder"), fRecorder(recorder) {}
  void MessageReceived(BMessage* message) override { fRecorder->Note(message); }

private:
  Recorder* fRecorder;
};

// A view that logs its hooks.
class LoggingView : public BView {
public:
  LoggingView(BRect frame, const char* name, std::vector<std::string>* log)
      : BView(frame, name, B_FOLLOW_NONE, B_WILL_DRAW), fLog(log) {}
  void AttachedToWindow() override { fLog->push_back(std::string(Name()) + " attached"); }
  void MouseDown(BPoint where) override { Log("down", where); }
  void MouseUp(BPoint where) override { Log("up", where); }
  void MouseWheelChanged(float deltaY) override {
    fLog->push_back(std::string(Name()) + " wheel " + std::to_string(int(deltaY)));
  }
  void MessageReceived(BMessage* message) override {
    fLog->push_back(std::string(Name()) + " message " + std::to_string(message->what));
  }

private:
  // Writes entries such as "a down 5,2": view name, action, then the point in the view's own
  // coordinates with fractions cut off. Tests compare these strings exactly.
  void Log(const char* what, BPoint where) {
    fLog->push_back(std::string(Name()) + " " + what + " " + std::to_string(int(where.x)) + "," +
                    std::to_string(int(where.y)));
  }
  std::vector<std::string>* fLog;
};

// Puts a headless display in place of the current backend for the length of one test. Windows
// passed to Track are quit in TearDown while that display is still installed, and only then does
// the earlier backend return.
class InterfaceTest : public ::testing::Test {
protected:
  void SetUp() override { fPrevious = DisplayBackend::Install(&fDisplay); }
  void TearDown() override {
    for (BWindow* window : fWindows) window->Quit();
    DisplayBackend::Install(fPrevious);
  }
  // Returns the pointer with its own type, so the call can wrap a new expression and the test
  // still sees the derived class.
  template <class W>
  W* Track(W* window) {
    fWindows.push_back(window);
    return window;
  }
  // Waits after Show so that pixels and logs can be read at once. A failed ASSERT here leaves only
  // this helper: the test is marked as failed, but its body runs on.
  void ShowAndSettle(BWindow* window) {
    window->Show();
    ASSERT_TRUE(fDisplay.WaitIdle(window));
  }

  HeadlessDisplay fDisplay;
  DisplayBackend* fPrevious = nullptr;
  std::vector<BWindow*> fWindows;
};

// ---- drawing ----

class ShapesView : public BView {
public:
  // The grey around the shapes comes from the view colour, since Draw paints no background itself.
  explicit ShapesView(BRect frame) : BView(frame, "shapes", B_FOLLOW_NONE, B_WILL_DRAW) {
    SetViewColor(kGrey);
  }
  void Draw(BRect) override {
    SetHighColor(kRed);
    FillEllipse(BPoint(20, 20), 10, 10);  // a disc filling (10, 10) - (30, 30)
    SetHighColor(kWhite);
    FillArc(BPoint(60, 20), 10, 10, 225, 180);  // the lower-right half of a disc
    SetLowColor(kRed);
    // B_SOLID_LOW strokes with the low colour, so the line is red although the high colour is
    // white at this point.
    StrokeLine(BPoint(10, 50), BPoint(40, 50), B_SOLID_LOW);
    SetHighColor(kWhite);
    // Both edges of a BRect are inside it, so this covers ten pixels each way: x = 89 is painted
    // and x = 90 is not.
    FillRect(BRect(80, 10, 89, 19));
  }
};

TEST_F(InterfaceTest, DrawingPrimitivesLandWhereTheyShould) {
  Recorder recorder;
  auto* window = Track(new RecordingWindow(&recorder));
  window->AddChild(new ShapesView(BRect(0, 0, 199, 99)));
  ShowAndSettle(window);

  struct Case {
    const char* what;
    BPoint where;
    rgb_color expected;
  } cases[] = {
      {"ellipse centre", {20, 20}, kRed},
      {"ellipse left edge", {10, 20}, kRed},
      {"ellipse right edge", {30, 20}, kRed},
      {"outside the ellipse", {9, 20}, kGrey},
      {"ellipse's bounding corner", {11, 11}, kGrey},
      // The half from 225 degrees counter-clockwise to 45: below the rising diagonal.
      {"arc, below", {60, 27}, kWhite},
      {"arc, right", {67, 20}, kWhite},
      {"arc, above", {60, 13}, kGrey},
      {"arc, left", {53, 20}, kGrey},
      {"line start", {10, 50}, kRed},
      {"line end", {40, 50}, kRed},
      {"past the line end", {42, 50}, kGrey},
      {"above the line", {25, 48}, kGrey},
      {"rect corner", {89, 19}, kWhite},
      {"past the rect", {90, 19}, kGrey},
  };
  // Each sample sits just inside or just outside a shape. The ellipse, for example, reaches left
  // to 20 - 10 = 10, so (10, 20) is red and (9, 20) is grey.
  for (const Case& c : cases) {
    rgb_color seen = fDisplay.Pixel(window, c.where);
    EXPECT_TRUE(SameColour(seen, c.expected))
        << c.what << ": " << Describe(seen) << " instead of " << Describe(c.expected);
  }
}

TEST_F(InterfaceTest, HalfDiscSplitsAlongItsDiagonal) {
  // FillArc from 225 degrees over 180 covers the side below the line from upper right to
  // lower left: points just either side of that diagonal fall on either side.
  Recorder recorder;
  auto* window = Track(new RecordingWindow(&recorder));
  window->AddChild(new ShapesView(BRect(0, 0, 199, 99)));
  ShowAndSettle(window);
  // The disc's centre is (60, 20). This point lies 3 right of it and 3 below, the next one 3 left
  // and 3 above, so they face each other across the diagonal.
  EXPECT_TRUE(SameColour(fDisplay.Pixel(window, BPoint(63, 23)), kWhite));
  EXPECT_TRUE(SameColour(fDisplay.Pixel(window, BPoint(57, 17)), kGrey));
}

TEST_F(InterfaceTest, DrawingOutsideAWindowDoesNothingAndBoxesClipTheirChildren) {
  class Filler : public BView {
  public:
    // There is no Draw override, so the red seen in the window comes from the view colour alone.
    Filler(BRect frame) : BView(frame, "filler", B_FOLLOW_NONE, B_WILL_DRAW) {
      SetViewColor(kRed);
    }
  };
  BView loose(BRect(0, 0, 10, 10), "loose", B_FOLLOW_NONE, B_WILL_DRAW);
  loose.FillRect(BRect(0, 0, 10, 10));  // not in a window: no effect, no crash

  Recorder recorder;
  auto* window = Track(new RecordingWindow(&recorder));
  auto* panel = new BView(window->Bounds(), "panel", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  panel->SetViewColor(kGrey);
  window->AddChild(panel);
  auto* box = new BBox(BRect(10, 10, 60, 40), "box");
  panel->AddChild(box);
  // In window coordinates the filler spans x 15 to 55 and y 25 to 210, while the box ends at y =
  // 40. Of the two points sampled below, (30, 35) is in both, and (30, 45) is in the filler but
  // under the box, where clipping must leave the panel's grey.
  box->AddChild(new Filler(BRect(5, 15, 45, 200)));  // reaches far below the box
  ShowAndSettle(window);

  EXPECT_TRUE(SameColour(fDisplay.Pixel(window, BPoint(30, 35)), kRed));
  EXPECT_TRUE(SameColour(fDisplay.Pixel(window, BPoint(30, 45)), kGrey)) << "box must clip";
  EXPECT_TRUE(SameColour(box->ViewColor(), kGrey)) << "a box sits on its parent's colour";
}

TEST(InterfaceScale, DenseBackingImageKeepsLogicalCoordinates) {
  // The fixture's display has the default scale, so this test installs its own and must do the
  // fixture's clean-up itself: quit the window, then put the previous backend back.
  HeadlessDisplay dense(2);
  DisplayBackend* previous = DisplayBackend::Install(&dense);
  Recorder recorder;
  auto* window = new RecordingWindow(&recorder);
  window->AddChild(new ShapesView(BRect(0, 0, 199, 99)));
  window->Show();
  EXPECT_TRUE(dense.WaitIdle(window));
  EXPECT_TRUE(SameColour(dense.Pixel(window, BPoint(20, 20)), kRed));
  // Logical pixel 89 spans device pixels 178 and 179 at scale 2. The half step reaches the second
  // one, so a rectangle drawn one device pixel short would fail here.
  EXPECT_TRUE(SameColour(dense.Pixel(window, BPoint(89.5f, 19.5f)), kWhite));
  EXPECT_TRUE(SameColour(dense.Pixel(window, BPoint(90, 19)), kGrey));

  std::string path = TempPath("interface_dense.png");
  EXPECT_EQ(dense.SavePNG(window, path.c_str()), B_OK);
  window->Quit();
  DisplayBackend::Install(previous);

  // Starts as zeros, so a file that cannot be opened gives a width of 0 and fails the check below.
  unsigned char header[24] = {};
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    EXPECT_EQ(std::fread(header, 1, sizeof(header), file), sizeof(header));
    std::fclose(file);
  }
  std::remove(path.c_str());
  // A PNG opens with an 8-byte signature, then the 4-byte length and 4-byte type of its header
  // chunk. The width follows at byte 16, highest byte first.
  int width = (header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19];
  EXPECT_EQ(width, 400) << "200 logical pixels at scale 2";
}

// The X server's resources name the screen's resolution; 144 dpi and more is dense.
TEST(InterfaceScale, XftDpiOf144OrMoreDoublesTheScale) {
  // The scale is a step and not a ratio: 143.9 stays at 1, 144 gives 2, and 288 still gives 2. A
  // missing, foreign or non-numeric resource falls back to 1.
  const struct {
    const char* resources;
    float scale;
  } cases[] = {
      {nullptr, 1},
      {"", 1},
      {"Xft.dpi:\t96\n", 1},
      {"Xft.dpi:\t143.9\n", 1},
      {"Xft.dpi:\t144\n", 2},
      {"Xcursor.size:\t48\nXft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 2},
      {"Xft.dpi: 288", 2},                  // no newline at the end
      {"Xft.dpinope:\t192\n", 1},          // another resource
      {"*dpi:\t192\nXft.dpi:\tlarge\n", 1},  // not a number
  };
  for (const auto& c : cases)
    EXPECT_EQ(FltkDisplay::ScaleForResources(c.resources), c.scale)
        << (c.resources ? c.resources : "(none)");
}

// ---- the view tree and routing ----

TEST_F(InterfaceTest, AddChildOnAnAttachedParentAttachesAtOnce) {
  std::vector<std::string> log;
  class Parent : public BView {
  public:
    Parent(std::vector<std::string>* log)
        : BView(BRect(0, 0, 99, 99), "parent", B_FOLLOW_NONE, B_WILL_DRAW), fLog(log) {}
    // The parent already has its window when this hook runs, so a child added here must get its
    // own hook before AddChild returns. The order of the three log entries proves it.
    void AttachedToWindow() override {
      fLog->push_back("parent attached");
      auto* child = new LoggingView(BRect(0, 0, 9, 9), "child", fLog);
      AddChild(child);
      fLog->push_back(std::string("after AddChild, child window ") +
                      (child->Window() == Window() ? "set" : "missing"));
    }
    std::vector<std::string>* fLog;
  };
  Recorder recorder;
  auto* window = Track(new RecordingWindow(&recorder));
  // The window is never shown in this test, so attaching cannot depend on Show.
  window->AddChild(new Parent(&log));
  EXPECT_EQ(log, (std::vector<std::string>{"parent attached", "child attached",
                                           "after AddChild, child window set"}));
  EXPECT_NE(window->FindView("child"), nullptr);
  EXPECT_EQ(window->FindView("child")->Looper(), window);
}

TEST_F(InterfaceTest, MessageThroughTheWindowReachesTheView) {
  std::vector<std::string> log;
  Recorder recorder;
  auto* window = Track(new RecordingWindow(&recorder));
  auto* view = new LoggingView(BRect(0, 0, 9, 9), "target", &log);
  window->AddChild(view);
  ShowAndSettle(window);
  BMessage message(FourCC("ping"));
  ASSERT_EQ(window->PostMessage(&message, view), B_OK);
  ASSERT_TRUE(fDisplay.WaitIdle(window));
  // The view logged "target attached" earlier, so only the last entry is compared.
  EXPECT_EQ(log.back(), "target message " + std::to_string(FourCC("ping")));
  EXPECT_TRUE(recorder.Codes().empty()) << "the window itself must not get it";
}

TEST_F(InterfaceTest, ReleaseOutsideGoesToTheViewThatTookThePress) {
  std::vector<std::string> log;
  Recorder recorder;
  auto* window = Track(new RecordingWindow(&recorder));
  window->AddChild(new LoggingView(BRect(10, 10, 29, 29), "a", &log));
  window->AddChild(new LoggingView(BRect(50, 10, 69, 29), "b", &log));
  ShowAndSettle(window);
  // Drops the "attached" entries, so the comparison below sees mouse events alone.
  log.clear();
  fDisplay.MouseDown(window, BPoint(15, 12));
  fDisplay.MouseUp(window, BPoint(55, 20));  // over b
  fDisplay.MouseDown(window, BPoint(60, 20));
  fDisplay.MouseUp(window, BPoint(60, 21));
  ASSERT_TRUE(fDisplay.WaitIdle(window));
  // The release at (55, 20) lies over b but is reported in a's coordinates: 55 - 10 = 45 and 20 -
  // 10 = 10. The second press starts afresh and goes to b, where 60 - 50 = 10.
  EXPECT_EQ(log, (std::vector<std::string>{"a down 5,2", "a up 45,10", "b down 10,10",
                                           "b up 10,11"}));
}

TEST_F(InterfaceTest, WheelGoesToTheViewUnderThePointer) {
  std::vector<std::string> log;
  Recorder recorder;
  auto* window = Track(new RecordingWindow(&recorder));
  window->AddChild(new LoggingView(BRect(10, 10, 29, 29), "a", &log));
  window->AddChild(new LoggingView(BRect(50, 10, 69, 29), "b", &log));
  ShowAndSettle(window);
  log.clear();
  fDisplay.Wheel(window, BPoint(15, 12), -1);
  fDisplay.MouseDown(window, BPoint(15, 12));
  fDisplay.Wheel(window, BPoint(55, 20), 3);  // over b while a holds the mouse
  fDisplay.Wheel(window, BPoint(100, 60), 1);  // over no view of ours
  fDisplay.MouseUp(window, BPoint(55, 20));
  ASSERT_TRUE(fDisplay.WaitIdle(window));
  // The press on a holds the later release but not the wheel, which goes to b. The turn at (100,
  // 60) meets neither view and leaves no trace in the log or the recorder.
  EXPECT_EQ(log, (std::vector<std::string>{"a wheel -1", "a down 5,2", "b wheel 3", "a up 45,10"}));
  EXPECT_TRUE(recorder.Codes().empty());
}

TEST_F(InterfaceTest, GetMouseSeesTheReleaseWhileTheWindowThreadIsBusy) {
  // A view that holds the window thread until the button comes up, as a lamp does.
  class Holder : public BView {
  public:
    Holder() : BView(BRect(0, 0, 49, 49), "holder", B_FOLLOW_NONE, B_WILL_DRAW) {}
    void MouseDown(BPoint) override {
      // Starts as pressed so that the loop polls at least once.
      uint32 buttons = 1;
      BPoint where;
      // This loop keeps the window thread inside MouseDown, so MouseUp cannot run yet. GetMouse
      // must report the release by itself, or the loop would never end.
      while (buttons) {
        snooze(1000);
        GetMouse(&where, &buttons);
        polls++;
      }
      // Stored before the flag is set, so a thread that sees released as true can also read the
      // final position.
      lastWhere = where;
      released = true;
    }
    // Notes whether MouseDown had finished its loop when the release arrived, which shows that the
    // hook ran afterwards and was not lost.
    void MouseUp(BPoint) override { upAfterRelease = released.load(); }
    // Atomic because the test thread reads the counter while the window thread is still in the
    // loop.
    std::atomic<int> polls{0};
    std::atomic<bool> released{false};
    std::atomic<bool> upAfterRelease{false};
    BPoint lastWhere;
  };
  Recorder recorder;
  auto* window = Track(new RecordingWindow(&recorder));
  auto* holder = new Holder;
  window->AddChild(holder);
  ShowAndSettle(window);
  fDisplay.MouseDown(window, BPoint(10, 10));
  while (holder->polls.load() < 3) snooze(1000);
  // Three finished polls have seen the button down, so the loop is really waiting and did not end
  // on its first look.
  EXPECT_FALSE(holder->released.load());
  fDisplay.MouseUp(window, BPoint(70, 30));
  ASSERT_TRUE(fDisplay.WaitIdle(window));
  EXPECT_TRUE(holder->released.load());
  EXPECT_TRUE(holder->upAfterRelease.load());
  // The point is outside the 50 by 50 view, so GetMouse goes on tracking beyond the frame. The
  // view sits at the window's origin, so its coordinates equal the window's.
  EXPECT_EQ(holder->lastWhere, BPoint(70, 30));
}

// ---- controls ----

TEST_F(InterfaceTest, InvokeGoesToTheTargetOrElseToTheWindow) {
  Recorder atWindow, atLooper;
  auto* window = Track(new RecordingWindow(&atWindow));
  auto* looper = new RecordingLooper(&atLooper);
  looper->Run();
  auto* toLooper = new BControl(BRect(0, 0, 9, 9), "c1", "", new BMessage(FourCC("tolp")),
                                B_FOLLOW_NONE, B_WILL_DRAW);
  toLooper->SetTarget(looper);  // a looper passed as the handler
  auto* toWindow = new BControl(BRect(10, 0, 19, 9), "c2", "", new BMessage(FourCC("towi")),
                                B_FOLLOW_NONE, B_WILL_DRAW);
  // toWindow was given no target, so its message must end up at the window it is attached to.
  window->AddChild(toLooper);
  window->AddChild(toWindow);
  EXPECT_EQ(toLooper->Target(), looper);

  BMessage extra(FourCC("xtra"));
  extra.AddInt32("data", 7);
  EXPECT_EQ(toLooper->Invoke(), B_OK);
  // A message passed to Invoke is sent in place of the control's own: the looper gets "xtra" here,
  // not a second "tolp".
  EXPECT_EQ(toLooper->Invoke(&extra), B_OK);
  EXPECT_EQ(toWindow->Invoke(), B_OK);
  ShowAndSettle(window);

  // Posted last as an end marker: once it has arrived, the two invocations before it must have
  // arrived too.
  looper->PostMessage(FourCC("done"));
  // The looper has a thread of its own, so the test polls for its messages, giving up after about
  // five seconds.
  for (int i = 0; i < 5000 && atLooper.Codes().size() < 3; i++) snooze(1000);
  EXPECT_EQ(atLooper.Codes(), (std::vector<uint32>{FourCC("tolp"), FourCC("xtra"), FourCC("done")}));
  EXPECT_EQ(atWindow.Codes(), (std::vector<uint32>{FourCC("towi")}));
  // Track takes only windows, so the looper has to be quit here.
  looper->Quit();
}

TEST_F(InterfaceTest, ButtonInvokesOnReleaseInsideAndOnTheSpaceBar) {
  Recorder recorder;
  auto* window = Track(new RecordingWindow(&recorder));
  class FocusingButton : public BButton {
  public:
    using BButton::BButton;
    // Lets the test have MakeFocus called from the window's message handling, by posting "focs",
    // instead of calling it from the test thread.
    void MessageReceived(BMessage* message) override {
      if (message->what == FourCC("focs")) MakeFocus(true);
    }
  };
  auto* button =
      new FocusingButton(BRect(10, 10, 34, 34), "button", "", new BMessage(FourCC("push")));
  window->AddChild(button);
  ShowAndSettle(window);

  // The centre of the button, kept as the released look that the pressed and released states are
  // compared with.
  rgb_color up = fDisplay.Pixel(window, BPoint(22, 22));
  fDisplay.MouseDown(window, BPoint(20, 20));
  ASSERT_TRUE(fDisplay.WaitIdle(window));
  EXPECT_EQ(button->Value(), 1);
  EXPECT_FALSE(SameColour(fDisplay.Pixel(window, BPoint(22, 22)), up)) << "pressed look";
  fDisplay.MouseUp(window, BPoint(21, 21));
  ASSERT_TRUE(fDisplay.WaitIdle(window));
  EXPECT_EQ(button->Value(), 0);
  EXPECT_TRUE(SameColour(fDisplay.Pixel(window, BPoint(22, 22)), up));
  EXPECT_EQ(recorder.Codes().size(), 1u);

  fDisplay.MouseDown(window, BPoint(20, 20));
  fDisplay.MouseUp(window, BPoint(100, 80));  // released outside: no invoke
  ASSERT_TRUE(fDisplay.WaitIdle(window));
  EXPECT_EQ(recorder.Codes().size(), 1u);

  fDisplay.KeyDown(window, " ");  // no focus: dropped
  fDisplay.KeyUp(window, " ");
  ASSERT_TRUE(fDisplay.WaitIdle(window));
  EXPECT_EQ(recorder.Codes().size(), 1u);

  BMessage focus(FourCC("focs"));
  window->PostMessage(&focus, button);  // FocusingButton takes the focus on it
  // No wait is needed after the post, but the order matters: the focus message has to be handled
  // before the key, or the key would be dropped as above.
  fDisplay.KeyDown(window, " ");
  ASSERT_TRUE(fDisplay.WaitIdle(window));
  EXPECT_EQ(button->Value(), 1) << "the space bar holds the button down";
  // Still one: the key, like the mouse, invokes on release and not on the press.
  EXPECT_EQ(recorder.Codes().size(), 1u);
  fDisplay.KeyUp(window, " ");
  ASSERT_TRUE(fDisplay.WaitIdle(window));
  EXPECT_EQ(button->Value(), 0);
  EXPECT_EQ(recorder.Codes(), (std::vector<uint32>{FourCC("push"), FourCC("push")}));
}

// ---- menu fields ----

class MenuFieldTest : public InterfaceTest {
protected:
  // Builds a menu of One, a separator, Two (marked) and Three, at indexes 0 to 3. Each labelled
  // item carries its number as "data", so a test can tell from the message which one was chosen.
  // Tests must call this first, as window and field are null until then.
  void Build() {
    window = Track(new RecordingWindow(&recorder));
    auto* panel = new BView(window->Bounds(), "panel", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    panel->SetViewColor(kGrey);
    window->AddChild(panel);
    auto* menu = new BPopUpMenu("ctrl");
    for (int i = 1; i <= 3; i++) {
      auto* message = new BMessage(FourCC("ctrl"));
      message->AddInt16("data", int16(i));
      const char* labels[] = {"One", "Two", "Three"};
      auto* item = new BMenuItem(labels[i - 1], message);
      if (i == 2) item->SetMarked(true);
      menu->AddItem(item);
      if (i == 1) menu->AddSeparatorItem();
    }
    // Asks for a height far beyond one line on purpose; a test below checks that the field cuts it
    // down.
    field = new BMenuField(BRect(5, 15, 150, 180), "field", "Ctrl", menu);
    field->SetHighColor(kWhite);
    // Puts the menu part at window x = 5 + 40 = 45, so the tests' clicks at (60, 20) land on it
    // and not on the label.
    field->SetDivider(40);
    panel->AddChild(field);
    ShowAndSettle(window);
  }

  // Collects all marked items and not just the first, so a test can prove that choosing one
  // removed the mark from another.
  std::vector<std::string> MarkedLabels() const {
    std::vector<std::string> marked;
    for (int32 i = 0; i < field->Menu()->CountItems(); i++) {
      BMenuItem* item = field->Menu()->ItemAt(i);
      if (item->IsMarked()) marked.push_back(item->Label());
    }
    return marked;
  }

  Recorder recorder;
  RecordingWindow* window = nullptr;
  BMenuField* field = nullptr;
};

TEST_F(MenuFieldTest, ChoosingAnItemMarksItAloneRenamesTheFieldAndTellsTheWindow) {
  Build();
  EXPECT_EQ(field->Frame(), BRect(5, 15, 150, 15 + BMenuField::kLineHeight))
      << "one line high, left, top and right kept";
  EXPECT_STREQ(field->MenuLabel(), "Two");

  // Nobody can pick from a headless menu, so the choice is set by label before the press that
  // opens the pop-up.
  fDisplay.ScriptMenuChoice("Three");
  fDisplay.MouseDown(window, BPoint(60, 20));
  fDisplay.MouseUp(window, BPoint(60, 20));
  ASSERT_TRUE(fDisplay.WaitIdle(window));

  // The separator is listed as "-", between One and Two as Build placed it.
  EXPECT_EQ(fDisplay.LastMenuLabels(), (std::vector<std::string>{"One", "-", "Two", "Three"}));
  EXPECT_EQ(MarkedLabels(), (std::vector<std::string>{"Three"}));
  EXPECT_STREQ(field->MenuLabel(), "Three");
  ASSERT_EQ(recorder.Codes(), (std::vector<uint32>{FourCC("ctrl")}));
  EXPECT_EQ(recorder.Last().FindInt16("data"), 3);
}

TEST_F(MenuFieldTest, DismissingChangesNothingAndAnUnmarkedMenuKeepsTheLastChoice) {
  Build();
  fDisplay.ScriptMenuChoice(nullptr);
  fDisplay.MouseDown(window, BPoint(60, 20));
  fDisplay.ScriptMenuChoice("no such item");
  fDisplay.MouseDown(window, BPoint(60, 20));
  ASSERT_TRUE(fDisplay.WaitIdle(window));
  // Proves that both presses opened the menu, so the unchanged mark is not the result of a missed
  // click. Neither a dismissal nor an unknown label chooses anything.
  EXPECT_EQ(fDisplay.PopUpCount(), 2);
  EXPECT_EQ(MarkedLabels(), (std::vector<std::string>{"Two"}));
  EXPECT_TRUE(recorder.Codes().empty());

  // A menu rebuilt without marks (as the link menus do) still shows the last choice.
  fDisplay.ScriptMenuChoice("One");
  fDisplay.MouseDown(window, BPoint(60, 20));
  ASSERT_TRUE(fDisplay.WaitIdle(window));
  // Item 0 is One, the item just marked, so no mark remains after this. RemoveItem hands the item
  // back and the caller deletes it. The cast makes the argument plainly an index, since a bare 0
  // is also a null pointer constant.
  delete field->Menu()->RemoveItem(int32(0));
  EXPECT_EQ(field->Menu()->FindMarked(), nullptr);
  // The item is gone, so the field must have kept the label of the last choice itself.
  EXPECT_STREQ(field->MenuLabel(), "One");
}

TEST_F(MenuFieldTest, SavesWhatTheWindowShows) {
  Build();
  std::string path = TempPath("interface_menufield.png");
  EXPECT_EQ(fDisplay.SavePNG(window, path.c_str()), B_OK);
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  unsigned char signature[4] = {};
  EXPECT_EQ(std::fread(signature, 1, 4, file), 4u);
  std::fclose(file);
  std::remove(path.c_str());
  // The first byte of a PNG signature is not a letter; the letters "PNG" start at index 1.
  EXPECT_EQ(signature[1], 'P');
  // Light text on the field's dark button: somewhere in the label area is bright.
  int bright = 0;
  // Scans 70 by 15 pixels to the right of the divider. Counting bright pixels, rather than testing
  // fixed ones, keeps the check independent of the exact shapes of the letters.
  for (int x = 50; x < 120; x++)
    for (int y = 17; y < 32; y++)
      if (fDisplay.Pixel(window, BPoint(x, y)).red > 150) bright++;
  EXPECT_GT(bright, 5);
}

}  // namespace
