// The FLTK display on a real X server (Xvfb): clicks and keys from xdotool reach the
// views, the pointer is read live, the close box asks the window to quit, the screen
// shows exactly what the headless display renders for the same views, and questions and
// file choosers answer Return and Escape as they promise.
#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "harness/Eventually.h"
#include "harness/XWindows.h"
#include "harness/XvfbServer.h"
#include "platform/interface/Box.h"
#include "platform/interface/Button.h"
#include "platform/interface/DisplayBackend.h"
#include "platform/interface/FltkDisplay.h"
#include "platform/interface/HeadlessDisplay.h"
#include "platform/interface/MenuField.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/PopUpMenu.h"
#include "platform/interface/View.h"
#include "platform/interface/Window.h"
#include "platform/kernel/AppIdentity.h"

namespace {

bool OnPath(const char* program) {
  std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

struct Shared {
  std::mutex lock;
  std::vector<std::string> log;
  std::atomic<bool> quitAsked{false};
  std::atomic<int> polls{0};
  std::atomic<bool> released{false};

  void Note(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    log.push_back(line);
  }
  bool Has(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    for (const std::string& entry : log)
      if (entry == line) return true;
    return false;
  }
};

// Holds the window thread while the button is down, reading the live pointer.
class HoldingView : public BView {
public:
  HoldingView(BRect frame, Shared* shared)
      : BView(frame, "holder", B_FOLLOW_NONE, B_WILL_DRAW), fShared(shared) {
    SetViewColor(90, 30, 30, 0);
  }
  void Draw(BRect) override {
    SetHighColor(230, 200, 40, 0);
    FillEllipse(BPoint(15, 15), 8, 8);
    SetLowColor(255, 255, 255, 0);
    SetPenSize(3);
    StrokeLine(BPoint(15, 15), BPoint(25, 5), B_SOLID_LOW);
    SetPenSize(1);
  }
  void MouseDown(BPoint) override {
    fShared->Note("holder down");
    uint32 buttons = 1;
    BPoint where;
    while (buttons) {
      snooze(5000);
      GetMouse(&where, &buttons);
      fShared->polls++;
    }
    fShared->released = true;
  }
  void MouseUp(BPoint) override { fShared->Note("holder up"); }

private:
  Shared* fShared;
};

// Turns green on "lite", as a lamp does when the clock posts to the panel.
class LampView : public BView {
public:
  explicit LampView(BRect frame) : BView(frame, "lamp", B_FOLLOW_NONE, B_WILL_DRAW) {
    SetViewColor(100, 0, 0, 0);
  }
  void MessageReceived(BMessage* message) override {
    if (message->what != FourCC("lite")) return;
    SetHighColor(0, 180, 0, 0);
    FillRect(Bounds());
  }
};

class TestWindow : public BWindow {
public:
  TestWindow(Shared* shared)
      : BWindow(BRect(40, 30, 239, 129), "xvfb test", B_TITLED_WINDOW,
                B_NOT_RESIZABLE | B_NOT_ZOOMABLE),
        fShared(shared) {
    auto* panel = new BView(Bounds(), "panel", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    panel->SetViewColor(60, 60, 60, 0);
    panel->SetHighColor(255, 255, 255, 0);
    AddChild(panel);
    panel->AddChild(new BButton(BRect(10, 10, 34, 34), "button", "", new BMessage(FourCC("push"))));
    panel->AddChild(new HoldingView(BRect(50, 10, 80, 40), shared));
    panel->AddChild(new LampView(BRect(150, 10, 170, 30)));
    auto* box = new BBox(BRect(5, 45, 194, 94), "box");
    box->SetLabel("Controls");
    box->SetHighColor(255, 255, 255, 0);
    panel->AddChild(box);
    auto* menu = new BPopUpMenu("reverb");
    const char* labels[] = {"None", "Closet", "Garage"};
    for (int i = 0; i < 3; i++) {
      auto* message = new BMessage(FourCC("rvrb"));
      message->AddInt16("Reverb", int16(i + 1));
      auto* item = new BMenuItem(labels[i], message);
      if (i == 0) item->SetMarked(true);
      menu->AddItem(item);
    }
    auto* field = new BMenuField(BRect(5, 15, 180, 180), "Reverb", "Reverb", menu);
    field->SetHighColor(255, 255, 255, 0);
    field->SetDivider(45);
    box->AddChild(field);
  }
  void MessageReceived(BMessage* message) override {
    if (message->what == FourCC("push")) fShared->Note("push");
    if (message->what == FourCC("rvrb"))
      fShared->Note("rvrb " + std::to_string(message->FindInt16("Reverb")));
  }
  bool QuitRequested() override {
    fShared->quitAsked = true;
    return true;
  }

private:
  Shared* fShared;
};

class XvfbTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!XvfbServer::Installed()) return;
    sServer = new XvfbServer;
    if (!sServer->Start(640, 480)) return;
    sDisplayName = sServer->Display();
    setenv("DISPLAY", sDisplayName.c_str(), 1);
  }

  static void TearDownTestSuite() {
    delete sServer;
    sServer = nullptr;
  }

  void SetUp() override {
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(sDisplayName.empty()) << "Xvfb did not start";
    fX = XOpenDisplay(sDisplayName.c_str());
    ASSERT_NE(fX, nullptr);
    std::string error;
    ASSERT_EQ(DisplayBackend::OpenDefault(&error), B_OK) << error;
    fScreen = static_cast<FltkDisplay*>(DisplayBackend::Current());
  }

  void TearDown() override {
    if (fX) XCloseDisplay(fX);
  }

  void Xdotool(const std::string& arguments) {
    std::string command = "xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // The window's content origin on the screen.
  bool ScreenOrigin(unsigned long xid, int* x, int* y) {
    Window child;
    return XTranslateCoordinates(fX, xid, DefaultRootWindow(fX), 0, 0, x, y, &child);
  }

  bool Viewable(unsigned long xid) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(fX, xid, &attributes) && attributes.map_state == IsViewable;
  }

  // A mapped pop-up (override-redirect) window, as FLTK's menus are.
  bool MenuOpen() {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    bool open = false;
    if (XQueryTree(fX, DefaultRootWindow(fX), &root, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count; i++) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(fX, children[i], &attributes) && attributes.override_redirect &&
            attributes.map_state == IsViewable)
          open = true;
      }
      if (children) XFree(children);
    }
    return open;
  }

  // Pixels of the X window that differ from the headless window by more than a little
  // (device pixels, `scale` to a logical one).
  int Differences(unsigned long xid, BWindow* headless, HeadlessDisplay* display,
                  int scale = 1) {
    BRect bounds = headless->Bounds();
    int width = (int(bounds.Width()) + 1) * scale, height = (int(bounds.Height()) + 1) * scale;
    XImage* image = XGetImage(fX, xid, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr) return width * height;
    int differing = 0;
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < width; x++) {
        unsigned long pixel = XGetPixel(image, x, y);
        int r = int((pixel >> 16) & 0xff), g = int((pixel >> 8) & 0xff), b = int(pixel & 0xff);
        rgb_color expected =
            display->Pixel(headless, BPoint(float(x) / float(scale), float(y) / float(scale)));
        if (std::abs(r - expected.red) > 8 || std::abs(g - expected.green) > 8 ||
            std::abs(b - expected.blue) > 8)
          differing++;
      }
    }
    XDestroyImage(image);
    return differing;
  }

  static XvfbServer* sServer;
  static std::string sDisplayName;
  Display* fX = nullptr;
  FltkDisplay* fScreen = nullptr;
};

XvfbServer* XvfbTest::sServer = nullptr;
std::string XvfbTest::sDisplayName;

TEST(XvfbNoDisplay, OpenDefaultSaysSoInOneLine) {
  const char* saved = std::getenv("DISPLAY");
  std::string keep = saved ? saved : "";
  setenv("DISPLAY", ":87", 1);  // no server there
  std::string error;
  EXPECT_EQ(DisplayBackend::OpenDefault(&error), B_ERROR);
  EXPECT_EQ(error.rfind("no X display: ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
  unsetenv("DISPLAY");
  EXPECT_EQ(DisplayBackend::OpenDefault(&error), B_ERROR);
  EXPECT_EQ(error.rfind("no X display: ", 0), 0u) << error;
  if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

TEST_F(XvfbTest, ClicksKeysAndTheScreenMatchTheHeadlessRender) {
  if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  Shared shared;
  auto* window = new TestWindow(&shared);
  window->Show();
  unsigned long xid = 0;
  ASSERT_TRUE(Eventually([&] { return (xid = fScreen->NativeWindow(window)) != 0 && Viewable(xid); }));

  // The same views on the headless display.
  HeadlessDisplay headless;
  DisplayBackend* real = DisplayBackend::Install(&headless);
  Shared unused;
  auto* reference = new TestWindow(&unused);
  DisplayBackend::Install(real);
  reference->Show();
  ASSERT_TRUE(headless.WaitIdle(reference));

  int left, top;
  ASSERT_TRUE(ScreenOrigin(xid, &left, &top));
  auto at = [&](int x, int y) { return std::to_string(left + x) + " " + std::to_string(top + y); };

  // A click on the button: pressed and released over it, it sends its message.
  Xdotool("mousemove --sync " + at(20, 20) + " click 1");
  EXPECT_TRUE(Eventually([&] { return shared.Has("push"); }));

  // A press held on the holding view: the window thread polls the live pointer until the
  // release, and the view that took the press gets the release.
  Xdotool("mousemove --sync " + at(60, 20) + " mousedown 1");
  EXPECT_TRUE(Eventually([&] { return shared.polls.load() >= 3; }));
  EXPECT_FALSE(shared.released.load());
  Xdotool("mousemove --sync " + at(150, 20) + " mouseup 1");
  EXPECT_TRUE(Eventually([&] { return shared.released.load() && shared.Has("holder up"); }));

  // Screen and headless render agree (text is rendered by the same code, so exactly but
  // for a few pixels at most).
  int differing = -1;
  Eventually([&] { return (differing = Differences(xid, reference, &headless)) <= 10; }, 5000);
  EXPECT_LE(differing, 10) << "pixels differing from the headless render";

  // The menu field: open it with a click, move one down with the keyboard, choose.
  Xdotool("mousemove --sync " + at(100, 70) + " click 1");
  ASSERT_TRUE(Eventually([&] { return MenuOpen(); })) << "the pop-up did not open";
  // Messages to the window are handled and shown while the menu is open.
  BMessage lite(FourCC("lite"));
  window->PostMessage(&lite, window->FindView("lamp"));
  auto lampPixel = [&] {
    XImage* image = XGetImage(fX, xid, 160, 20, 1, 1, AllPlanes, ZPixmap);
    unsigned long pixel = image ? XGetPixel(image, 0, 0) : 0;
    if (image) XDestroyImage(image);
    return pixel & 0xffffff;
  };
  EXPECT_TRUE(Eventually([&] { return lampPixel() == 0x00b400; }))
      << "lamp shows " << std::hex << lampPixel();
  EXPECT_TRUE(MenuOpen());
  Xdotool("key Down Return");
  EXPECT_TRUE(Eventually([&] { return shared.Has("rvrb 2"); }));
  EXPECT_TRUE(Eventually([&] { return !MenuOpen(); }));

  BMessage reflite(FourCC("lite"));
  reference->PostMessage(&reflite, reference->FindView("lamp"));
  headless.ScriptMenuChoice("Closet");
  headless.MouseDown(reference, BPoint(100, 70));
  headless.MouseUp(reference, BPoint(100, 70));
  ASSERT_TRUE(headless.WaitIdle(reference));
  Eventually([&] { return (differing = Differences(xid, reference, &headless)) <= 10; }, 5000);
  EXPECT_LE(differing, 10) << "after choosing \"Closet\"";
  if (differing > 10) {
    headless.SavePNG(reference, (::testing::TempDir() + "interface_xvfb_expected.png").c_str());
  }

  // The close box: the window manager's delete request becomes a quit request.
  Atom protocols = XInternAtom(fX, "WM_PROTOCOLS", False);
  Atom deleteWindow = XInternAtom(fX, "WM_DELETE_WINDOW", False);
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = xid;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(deleteWindow);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(fX, xid, False, NoEventMask, &event);
  XFlush(fX);
  EXPECT_TRUE(Eventually([&] { return shared.quitAsked.load() && fScreen->NativeWindow(window) == 0; }));
  if (!shared.quitAsked.load()) window->Quit();
  reference->Quit();
}

// Takes the focus when pressed and logs the wheel and the keys it gets.
class InputView : public BView {
public:
  InputView(BRect frame, Shared* shared)
      : BView(frame, "input", B_FOLLOW_NONE, B_WILL_DRAW), fShared(shared) {
    SetViewColor(30, 30, 90, 0);
  }
  void Draw(BRect) override {
    SetHighColor(230, 200, 40, 0);
    FillEllipse(BPoint(10, 10), 6, 6);
    SetHighColor(255, 255, 255, 0);
    DrawString("Ab", BPoint(2, 28));
  }
  void MouseDown(BPoint where) override {
    MakeFocus(true);
    fShared->Note("down " + std::to_string(int(where.x)) + "," + std::to_string(int(where.y)));
  }
  void MouseWheelChanged(float deltaY) override {
    fShared->Note("wheel " + std::to_string(int(deltaY)));
  }
  void KeyDown(const char* bytes, int32) override { fShared->Note(std::string("key down ") + bytes); }
  void KeyUp(const char* bytes, int32) override { fShared->Note(std::string("key up ") + bytes); }

private:
  Shared* fShared;
};

class InputWindow : public BWindow {
public:
  explicit InputWindow(Shared* shared)
      : BWindow(BRect(40, 30, 239, 129), "dense", B_TITLED_WINDOW, B_NOT_RESIZABLE) {
    auto* panel = new BView(Bounds(), "panel", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    panel->SetViewColor(60, 60, 60, 0);
    AddChild(panel);
    panel->AddChild(new InputView(BRect(50, 10, 89, 49), shared));
  }
};

// A screen of 192 dpi: the window is twice the size, drawn sharp at twice the size, and
// the pointer, the wheel and the keys arrive in the window's own coordinates.
TEST_F(XvfbTest, DenseScreenDoublesTheWindowAndKeepsItsCoordinates) {
  if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  const char resources[] = "Xft.antialias:\t1\nXft.dpi:\t192\n";
  Window root = DefaultRootWindow(fX);
  XChangeProperty(fX, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources), int(sizeof(resources) - 1));
  XSync(fX, False);
  std::string error;
  ASSERT_EQ(DisplayBackend::OpenDefault(&error), B_OK) << error;
  EXPECT_EQ(fScreen->ScaleFactor(), 2);

  Shared shared;
  auto* window = new InputWindow(&shared);
  window->Show();
  unsigned long xid = 0;
  ASSERT_TRUE(Eventually([&] { return (xid = fScreen->NativeWindow(window)) != 0 && Viewable(xid); }));
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(fX, xid, &attributes));
  EXPECT_EQ(attributes.width, 400);
  EXPECT_EQ(attributes.height, 200);

  int left, top;
  ASSERT_TRUE(ScreenOrigin(xid, &left, &top));
  auto at = [&](int x, int y) { return std::to_string(left + x) + " " + std::to_string(top + y); };
  Xdotool("mousemove --sync " + at(2 * 60 + 1, 2 * 20 + 1) + " click 1");
  EXPECT_TRUE(Eventually([&] { return shared.Has("down 10,10"); }));
  Xdotool("click 4");  // the wheel, one notch away from the user
  EXPECT_TRUE(Eventually([&] { return shared.Has("wheel -1"); }));
  Xdotool("keydown space");
  EXPECT_TRUE(Eventually([&] { return shared.Has("key down  "); }));
  Xdotool("keyup space");
  EXPECT_TRUE(Eventually([&] { return shared.Has("key up  "); }));

  // The screen shows the dense headless render of the same views.
  HeadlessDisplay headless(2);
  DisplayBackend* real = DisplayBackend::Install(&headless);
  Shared unused;
  auto* reference = new InputWindow(&unused);
  DisplayBackend::Install(real);
  reference->Show();
  ASSERT_TRUE(headless.WaitIdle(reference));
  int differing = -1;
  Eventually([&] { return (differing = Differences(xid, reference, &headless, 2)) <= 10; }, 5000);
  EXPECT_LE(differing, 10) << "pixels differing from the dense headless render";

  window->PostMessage(B_QUIT_REQUESTED);
  EXPECT_TRUE(Eventually([&] { return fScreen->NativeWindow(window) == 0; }));
  reference->Quit();
  XDeleteProperty(fX, root, XA_RESOURCE_MANAGER);
  XSync(fX, False);
  ASSERT_EQ(DisplayBackend::OpenDefault(&error), B_OK) << error;
  EXPECT_EQ(fScreen->ScaleFactor(), 1);
}

// Opens its display's dialogs on its own thread, inside a message, as the application's
// windows do, and keeps what they gave.
class DialogWindow : public BWindow {
public:
  static constexpr uint32 kAsk = FourCC("ask ");
  static constexpr uint32 kSave = FourCC("save");

  DialogWindow()
      : BWindow(BRect(40, 30, 239, 129), "dialogs", B_TITLED_WINDOW, B_NOT_RESIZABLE) {
    AddChild(new BView(Bounds(), "panel", B_FOLLOW_ALL_SIDES, B_WILL_DRAW));
  }
  void MessageReceived(BMessage* message) override {
    if (message->what == kAsk) {
      static const char* const kAnswers[] = {"Cancel", "Don't Save", "Save"};
      fAnswer = Display()->Ask(this, "Save the changes?", kAnswers, message->FindInt32("count"));
    } else if (message->what == kSave) {
      std::string path;
      const bool chosen = Display()->ChooseFile(this, B_SAVE_PANEL, "Save Test", "*.orlo",
                                                message->FindString("start"), &path);
      std::lock_guard<std::mutex> hold(fLock);
      fChosen = chosen ? path : "(dismissed)";
    } else {
      return;
    }
    fDone = true;
  }

  std::atomic<bool> fDone{false};
  std::atomic<int32> fAnswer{-5};
  std::mutex fLock;
  std::string fChosen;
};

class XvfbDialogTest : public XvfbTest {
protected:
  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    AppIdentity::Tell({"application/x-vnd.xvfb-dialogs", "xvfb-dialogs", "xvfb-dialogs"});
    fWindow = new DialogWindow;
    fWindow->Show();
    ASSERT_TRUE(Eventually([&] {
      const unsigned long xid = fScreen->NativeWindow(fWindow);
      return xid != 0 && Viewable(xid);
    }));
  }
  void TearDown() override {
    if (fWindow != nullptr) {
      fWindow->PostMessage(B_QUIT_REQUESTED);
      Eventually([&] { return fScreen->NativeWindow(fWindow) == 0; });
    }
    XvfbTest::TearDown();
  }

  // The mapped window titled `title` (a dialog), or 0 once the wait is over.
  Window Shown(const std::string& title) {
    // Xlib's error handler is the process's: GTK, once its chooser has opened here, puts
    // in one that ends the process on a window gone while the search looks at it.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window found = 0;
    Eventually([&] {
      found = XWindows::FindByTitle(fX, DefaultRootWindow(fX), title);
      return found != 0 && Viewable(found);
    });
    return found;
  }

  // Focuses the dialog titled `title` and types `text` (may be empty), then presses `key`.
  void Answer(const std::string& title, const std::string& text, const std::string& key) {
    const Window dialog = Shown(title);
    ASSERT_NE(dialog, 0u) << "no dialog \"" << title << "\" shown";
    usleep(200000);  // the dialog takes the keyboard once it has drawn
    Xdotool("windowfocus --sync " + std::to_string(dialog));
    if (!text.empty()) Xdotool("type --delay 20 " + text);
    Xdotool("key " + key);
  }

  DialogWindow* fWindow = nullptr;
};

// Return chooses the last answer and Escape the first; as in FLTK's own question, the
// focus starts on Return's button (the middle one of three: [Don't Save] [Save] [Cancel])
// and Tab moves it rightwards, Shift+Tab leftwards, and the space bar presses it.
TEST_F(XvfbDialogTest, ReturnChoosesTheLastAnswerEscapeTheFirstAndTabMovesAsFltksOwn) {
  struct Case {
    int32 count;
    const char* key;
    int32 chosen;
  } cases[] = {{3, "Return", 2},          {3, "Escape", 0},    {2, "Return", 1},
               {2, "Escape", 0},          {3, "space", 2},     {3, "shift+Tab space", 1},
               {3, "Tab space", 0},       {3, "Left space", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " answers, " + c.key);
    fWindow->fDone = false;
    BMessage ask(DialogWindow::kAsk);
    ask.AddInt32("count", c.count);
    fWindow->PostMessage(&ask);
    Answer("xvfb-dialogs", "", c.key);
    ASSERT_TRUE(Eventually([&] { return fWindow->fDone.load(); }));
    EXPECT_EQ(fWindow->fAnswer.load(), c.chosen);
  }
}

// On a dense screen the question is drawn at the window's scale, twice the size of the
// same question at the normal scale, and Return and Escape still answer it.
TEST_F(XvfbDialogTest, TheQuestionIsDrawnAtTheWindowsScale) {
  auto askedSize = [&](const char* key, int32 expected) {
    fWindow->fDone = false;
    BMessage ask(DialogWindow::kAsk);
    ask.AddInt32("count", 3);
    fWindow->PostMessage(&ask);
    const Window dialog = Shown("xvfb-dialogs");
    XWindowAttributes attributes{};
    EXPECT_NE(dialog, 0u) << "no question shown";
    if (dialog != 0) XGetWindowAttributes(fX, dialog, &attributes);
    Answer("xvfb-dialogs", "", key);
    EXPECT_TRUE(Eventually([&] { return fWindow->fDone.load(); }));
    EXPECT_EQ(fWindow->fAnswer.load(), expected) << key;
    return std::make_pair(attributes.width, attributes.height);
  };
  const auto normal = askedSize("Escape", 0);
  ASSERT_GT(normal.first, 0);

  // The same question on a screen of 192 dpi.
  fWindow->PostMessage(B_QUIT_REQUESTED);
  ASSERT_TRUE(Eventually([&] { return fScreen->NativeWindow(fWindow) == 0; }));
  fWindow = nullptr;
  const char resources[] = "Xft.dpi:\t192\n";
  Window root = DefaultRootWindow(fX);
  XChangeProperty(fX, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources), int(sizeof(resources) - 1));
  XSync(fX, False);
  std::string error;
  ASSERT_EQ(DisplayBackend::OpenDefault(&error), B_OK) << error;
  ASSERT_EQ(fScreen->ScaleFactor(), 2);
  fWindow = new DialogWindow;
  fWindow->Show();
  ASSERT_TRUE(Eventually([&] {
    const unsigned long xid = fScreen->NativeWindow(fWindow);
    return xid != 0 && Viewable(xid);
  }));
  const auto dense = askedSize("Return", 2);
  EXPECT_GE(dense.first, normal.first * 19 / 10) << "the question's width at twice the size";
  EXPECT_GE(dense.second, normal.second * 19 / 10) << "the question's height at twice the size";

  fWindow->PostMessage(B_QUIT_REQUESTED);
  ASSERT_TRUE(Eventually([&] { return fScreen->NativeWindow(fWindow) == 0; }));
  fWindow = nullptr;
  XDeleteProperty(fX, root, XA_RESOURCE_MANAGER);
  XSync(fX, False);
  ASSERT_EQ(DisplayBackend::OpenDefault(&error), B_OK) << error;
}

// The save chooser, GTK's where GTK is installed and FLTK's own, begins in the folder of
// the file it is given, else in the working directory, so a name typed and Return saves
// there.
TEST_F(XvfbDialogTest, TheSaveChooserBeginsInTheFilesFolderElseTheWorkingDirectory) {
  char made[] = "/tmp/orlo-chooser-test-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string here = made;
  const std::string other = here + "/other";
  std::filesystem::create_directory(other);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(here);

  struct Case {
    const char* start;  // null: none
    const char* typed;
    std::string chosen;
  } cases[] = {
      {nullptr, "fresh", here + "/fresh"},
      {"song.orlo", "", here + "/song.orlo"},
      {nullptr, "", ""},  // the start below, filled in
  };
  const std::string next = other + "/next.orlo";
  cases[2] = {next.c_str(), "", next};
  for (const bool gtk : {true, false}) {
    Fl::option(Fl::OPTION_FNFC_USES_GTK, gtk);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(gtk ? "GTK's chooser, " : "FLTK's chooser, ") +
                   (c.start ? c.start : "no start"));
      fWindow->fDone = false;
      BMessage save(DialogWindow::kSave);
      if (c.start != nullptr) save.AddString("start", c.start);
      fWindow->PostMessage(&save);
      Answer("Save Test", c.typed, "Return");
      if (!Eventually([&] { return fWindow->fDone.load(); }, 3000)) {
        // Refused: the chooser is still open.
        ADD_FAILURE() << "the chooser did not take the name";
        Xdotool("key Escape");
        ASSERT_TRUE(Eventually([&] { return fWindow->fDone.load(); }));
      }
      std::lock_guard<std::mutex> hold(fWindow->fLock);
      EXPECT_EQ(fWindow->fChosen, c.chosen);
    }
  }
  std::filesystem::current_path(before);
  std::error_code ignored;
  std::filesystem::remove_all(here, ignored);
}

}  // namespace
