// The row menus on a real X screen (Xvfb) of 1280 x 800 and of 800 x 600: each opens inside
// the screen, and its first, middle and last items are chosen by clicking where they are
// drawn, with no scrolling along the screen's edge. The field then shows the choice and
// the "inst" message reaches the note output. On a screen smaller still, the wheel
// scrolls the menu.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codes/MessageCodes.h"
#include "harness/XWindows.h"
#include "harness/XvfbServer.h"
#include "platform/app/Application.h"
#include "platform/interface/DisplayBackend.h"
#include "platform/interface/FltkDisplay.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuField.h"
#include "platform/interface/MenuItem.h"
#include "tests/support/MessageRecorder.h"
#include "tests/panel/PanelPoints.h"
#include "tests/panel/ProbeWindow.h"
#include "tests/panel/StandIns.h"

// Xlib's macros clash with other headers' names; it comes last.
#include <X11/Xlib.h>

namespace {

template <class F>
bool Eventually(F condition, int milliseconds = 10000) {
  for (int waited = 0; waited < milliseconds; waited += 5) {
    if (condition()) return true;
    usleep(5000);
  }
  return condition();
}

bool OnPath(const char* program) {
  std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

void Click(int x, int y) {
  std::string command = "xdotool mousemove --sync " + std::to_string(x) + " " +
                        std::to_string(y) + " click 1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The mapped pop-up (override-redirect) window's frame on the screen, invalid if none.
BRect MenuWindow(Display* x) {
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  BRect found;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; i++) {
      XWindowAttributes a;
      if (XGetWindowAttributes(x, children[i], &a) && a.override_redirect &&
          a.map_state == IsViewable)
        found = BRect(float(a.x), float(a.y), float(a.x + a.width - 1), float(a.y + a.height - 1));
    }
    if (children) XFree(children);
  }
  return found;
}

void ChooseFirstMiddleAndLastOfEveryRowMenu(int width, int height) {
  if (!XvfbServer::Installed() || !OnPath("xdotool")) GTEST_SKIP() << "no Xvfb or xdotool";
  XvfbServer xvfb;
  ASSERT_TRUE(xvfb.Start(width, height));
  setenv("DISPLAY", xvfb.Display().c_str(), 1);
  char dir[] = "/tmp/orlo-menu-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("XDG_RUNTIME_DIR", dir, 1);
  std::string error;
  ASSERT_EQ(DisplayBackend::OpenDefault(&error), B_OK) << error;
  auto* screen = static_cast<FltkDisplay*>(DisplayBackend::Current());
  Display* x = XWindows::Open(xvfb.Display());
  ASSERT_NE(x, nullptr);
  const BRect whole(0, 0, float(width - 1), float(height - 1));

  StandIns standIns;
  MessageRecorder clockLog, outputLog;
  auto* app = new BApplication(kOrloIdentity);
  auto* window = new ProbeWindow("menu test", &clockLog, &outputLog, false);
  window->Show();
  unsigned long xid = 0;
  ASSERT_TRUE(Eventually([&] { return (xid = screen->NativeWindow(window)) != 0; }));
  int left = 0, top = 0;
  ASSERT_TRUE(Eventually([&] {
    Window child;
    return XTranslateCoordinates(x, xid, DefaultRootWindow(x), 0, 0, &left, &top, &child) &&
           (left != 0 || top != 0);
  }));
  ASSERT_TRUE(outputLog.WaitForCount(MSG_CONTROL_B, 2));

  static const char* const kRows[] = {"A", "B", "C"};
  for (int row = 1; row <= 3; row++) {
    auto* field = static_cast<BMenuField*>(window->FindView(kRows[row - 1]));
    ASSERT_NE(field, nullptr);
    BMenu* menu = field->Menu();
    const int32 count = menu->CountItems();
    int32 middle = count / 2;
    while (menu->ItemAt(middle)->IsSeparator()) middle++;
    for (int32 index : {int32(0), middle, count - 1}) {
      BMenuItem* item = menu->ItemAt(index);
      SCOPED_TRACE(std::string("row ") + kRows[row - 1] + ", \"" + item->Label() + "\"");
      const int32 code = item->Message()->FindInt16(FIELD_INST);
      const int32 sent = outputLog.Count(MSG_INSTRUMENT);

      const BPoint at = PanelPoints::RowMenu(row);
      Click(left + int(at.x), top + int(at.y));
      std::vector<BRect> items;
      ASSERT_TRUE(Eventually([&] { return !(items = screen->OpenPopUpItems()).empty(); }))
          << "the menu did not open";
      ASSERT_EQ(int32(items.size()), count);
      ASSERT_TRUE(Eventually([&] { return MenuWindow(x).IsValid(); }));
      EXPECT_TRUE(whole.Contains(MenuWindow(x))) << "the menu lies inside the screen";
      const BRect drawn = items[size_t(index)];
      ASSERT_TRUE(drawn.IsValid()) << "the item is not in view";
      ASSERT_TRUE(whole.Contains(drawn));
      ASSERT_TRUE(MenuWindow(x).Contains(drawn));

      Click(int(drawn.left + drawn.right) / 2, int(drawn.top + drawn.bottom) / 2);
      ASSERT_TRUE(outputLog.WaitForCount(MSG_INSTRUMENT, sent + 1));
      const MessageRecorder::Entry last = outputLog.Only(MSG_INSTRUMENT).back();
      EXPECT_EQ(last.message.FindInt16(FIELD_ROW), row);
      EXPECT_EQ(last.message.FindInt16(FIELD_INST), code);
      EXPECT_EQ(menu->FindMarked(), item);
      EXPECT_STREQ(field->MenuLabel(), item->Label());
      EXPECT_TRUE(Eventually([&] { return screen->OpenPopUpItems().empty(); }));
    }
  }

  // Closed without the question about the menus it changed.
  window->PostMessage(MSG_QUIT_NOW);
  app->Run();
  delete app;
  XCloseDisplay(x);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// A screen too small for any arrangement of row A's menu: it opens scrolled to the marked
// item, the wheel brings the first item into view, and a click chooses it.
TEST(MenuScreen, TheWheelScrollsAMenuTooBigForTheScreen) {
  if (!XvfbServer::Installed() || !OnPath("xdotool")) GTEST_SKIP() << "no Xvfb or xdotool";
  XvfbServer xvfb;
  ASSERT_TRUE(xvfb.Start(640, 400));
  setenv("DISPLAY", xvfb.Display().c_str(), 1);
  char dir[] = "/tmp/orlo-menu-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("XDG_RUNTIME_DIR", dir, 1);
  std::string error;
  ASSERT_EQ(DisplayBackend::OpenDefault(&error), B_OK) << error;
  auto* screen = static_cast<FltkDisplay*>(DisplayBackend::Current());

  StandIns standIns;
  MessageRecorder clockLog, outputLog;
  auto* app = new BApplication(kOrloIdentity);
  auto* window = new ProbeWindow("menu test", &clockLog, &outputLog, false);
  window->Show();
  ASSERT_TRUE(Eventually([&] { return screen->NativeWindow(window) != 0; }));
  ASSERT_TRUE(outputLog.WaitForCount(MSG_CONTROL_B, 2));
  // Clicks go where the window has been placed.
  Display* x = XWindows::Open(xvfb.Display());
  ASSERT_NE(x, nullptr);
  const unsigned long xid = screen->NativeWindow(window);
  int left = 0, top = 0;
  ASSERT_TRUE(Eventually([&] {
    Window child;
    return XTranslateCoordinates(x, xid, DefaultRootWindow(x), 0, 0, &left, &top, &child) &&
           (left != 0 || top != 0);
  }));
  XCloseDisplay(x);

  const BPoint at = PanelPoints::RowMenu(1);
  Click(left + int(at.x), top + int(at.y));
  std::vector<BRect> items;
  ASSERT_TRUE(Eventually([&] { return !(items = screen->OpenPopUpItems()).empty(); }));
  EXPECT_FALSE(items[0].IsValid()) << "\"off\" is out of view at first";
  auto* field = static_cast<BMenuField*>(window->FindView("A"));
  EXPECT_TRUE(items[size_t(field->Menu()->IndexOf(field->Menu()->FindMarked()))].IsValid())
      << "the marked item is in view";
  for (int notch = 0; notch < 40 && !items[0].IsValid(); notch++) {
    ASSERT_EQ(std::system("xdotool click 4"), 0);
    Eventually([&] { return (items = screen->OpenPopUpItems())[0].IsValid(); }, 200);
  }
  ASSERT_TRUE(items[0].IsValid()) << "the wheel did not bring \"off\" into view";
  EXPECT_TRUE(BRect(0, 0, 639, 399).Contains(items[0]));
  const int32 sent = outputLog.Count(MSG_INSTRUMENT);
  Click(int(items[0].left + items[0].right) / 2, int(items[0].top + items[0].bottom) / 2);
  ASSERT_TRUE(outputLog.WaitForCount(MSG_INSTRUMENT, sent + 1));
  EXPECT_EQ(outputLog.Only(MSG_INSTRUMENT).back().message.FindInt16(FIELD_INST), 128);
  EXPECT_STREQ(field->MenuLabel(), "off");

  // Closed without the question about the menus it changed.
  window->PostMessage(MSG_QUIT_NOW);
  app->Run();
  delete app;
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

TEST(MenuScreen, RowMenusOnA1280By800Screen) { ChooseFirstMiddleAndLastOfEveryRowMenu(1280, 800); }

TEST(MenuScreen, RowMenusOnAn800By600Screen) { ChooseFirstMiddleAndLastOfEveryRowMenu(800, 600); }

}  // namespace
