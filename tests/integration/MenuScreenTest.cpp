// The row menus on a real X screen (Xvfb), a table of screen sizes and resolutions: 1280 x
// 800 and 800 x 600 at 96 dpi, and 1280 x 800 and 1920 x 1080 at 144 dpi, where the panel
// and its menus are drawn at twice the size. Each menu opens inside the screen with its
// first three items and the marked one in view; its first, middle and last items are
// chosen by clicking where they are drawn (a menu too big for the screen is scrolled to
// them by the wheel first). The field then shows the choice and the "inst" message reaches
// the note output. On a screen smaller still, the wheel scrolls the menu.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/OrloWindow.h"
#include "codes/Grid.h"
#include "codes/MessageCodes.h"
#include "harness/Eventually.h"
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
#include "tests/panel/ProbeParts.h"
#include "tests/panel/StandIns.h"

// Xlib's macros clash with other headers' names; it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

bool OnPath(const char* program) {
  std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Takes screen coordinates, so callers add the window's origin to a panel point. --sync holds the
// click back until the pointer has moved. A failed assertion here returns from this helper only.
void Click(int x, int y) {
  std::string command = "xdotool mousemove --sync " + std::to_string(x) + " " +
                        std::to_string(y) + " click 1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The mapped pop-up (override-redirect) window's frame on the screen, invalid if none.
BRect MenuWindow(Display* x) {
  // XQueryTree lists the children from the bottom of the stack to the top, so with several matches
  // the topmost one is kept.
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  BRect found;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; i++) {
      XWindowAttributes a;
      // BRect edges are inclusive, hence the - 1: a window 100 pixels wide at x 5 spans 5 to 104.
      if (XGetWindowAttributes(x, children[i], &a) && a.override_redirect &&
          a.map_state == IsViewable)
        found = BRect(float(a.x), float(a.y), float(a.x + a.width - 1), float(a.y + a.height - 1));
    }
    if (children) XFree(children);
  }
  return found;
}

// Tells the X server's clients the screen's resolution, as a desktop does (Xft.dpi).
void SetDpi(Display* x, int dpi) {
  const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
  XChangeProperty(x, DefaultRootWindow(x), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
  XSync(x, False);
}

// The wheel over the open menu `menu`, notch by notch towards item `index` (up when it
// comes before the items in view in the part that scrolls, below the first ones kept in
// view), until it shows; the items as they show then.
std::vector<BRect> ScrollToItem(FltkDisplay* screen, BRect window, const BMenu* menu, int32 index) {
  std::vector<BRect> items = screen->OpenPopUpItems();
  auto shows = [&] { return items.size() > size_t(index) && items[size_t(index)].IsValid(); };
  if (shows() || items.size() != size_t(menu->CountItems())) return items;
  int32 hidden = 0, firstShown = int32(items.size());
  while (hidden < int32(items.size()) &&
         (items[size_t(hidden)].IsValid() || menu->ItemAt(hidden)->IsSeparator()))
    hidden++;
  for (int32 i = hidden; i < int32(items.size()) && firstShown == int32(items.size()); i++)
    if (items[size_t(i)].IsValid()) firstShown = i;
  const std::string click = index < firstShown ? "xdotool click 4" : "xdotool click 5";
  const std::string over = "xdotool mousemove --sync " +
                           std::to_string(int(window.left + window.right) / 2) + " " +
                           std::to_string(int(window.top + window.bottom) / 2);
  EXPECT_EQ(std::system(over.c_str()), 0);
  // Each notch scrolls the menu (its items move), until the end.
  for (int notch = 0; notch < 60 && !shows(); notch++) {
    const std::vector<BRect> before = items;
    EXPECT_EQ(std::system(click.c_str()), 0);
    if (!Eventually([&] { return (items = screen->OpenPopUpItems()) != before; }, 2000)) break;
  }
  return items;
}

struct Screen {
  int width, height, dpi;
};

void PrintTo(const Screen& screen, std::ostream* out) {
  *out << screen.width << " x " << screen.height << " at " << screen.dpi << " dpi";
}

void ChooseFirstMiddleAndLastOfEveryRowMenu(const Screen& screenSize) {
  if (!XvfbServer::Installed() || !OnPath("xdotool")) GTEST_SKIP() << "no Xvfb or xdotool";
  const int width = screenSize.width, height = screenSize.height;
  XvfbServer xvfb;
  ASSERT_TRUE(xvfb.Start(width, height));
  setenv("DISPLAY", xvfb.Display().c_str(), 1);
  char dir[] = "/tmp/orlo-menu-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("XDG_RUNTIME_DIR", dir, 1);
  Display* x = XWindows::Open(xvfb.Display());
  ASSERT_NE(x, nullptr);
  SetDpi(x, screenSize.dpi);
  std::string error;
  ASSERT_EQ(DisplayBackend::OpenDefault(&error), B_OK) << error;
  auto* screen = static_cast<FltkDisplay*>(DisplayBackend::Current());
  const float scale = screen->ScaleFactor();
  ASSERT_EQ(scale, screenSize.dpi >= 144 ? 2 : 1);
  const BRect whole(0, 0, float(width - 1), float(height - 1));

  StandIns standIns;
  MessageRecorder clockLog, outputLog;
  auto* app = new BApplication(kOrloIdentity);
  auto* instrument = new TInstrument("menu test", ProbeParts(&clockLog, &outputLog, false));
  instrument->Run();
  auto* window = new OrloWindow(BRect(5, 50, 640, 300), "menu test", instrument);
  window->Show();
  unsigned long xid = 0;
  ASSERT_TRUE(Eventually([&] { return (xid = screen->NativeWindow(window)) != 0; }));
  int left = 0, top = 0;
  ASSERT_TRUE(Eventually([&] {
    Window child;
    return XTranslateCoordinates(x, xid, DefaultRootWindow(x), 0, 0, &left, &top, &child) &&
           (left != 0 || top != 0);
  }));
  ASSERT_TRUE(outputLog.WaitForCount(MSG_CONTROL_B, 1));

  for (int row = kRowA; row <= kRowC; row++) {
    auto* field = static_cast<BMenuField*>(window->FindView(RowName(row)));
    ASSERT_NE(field, nullptr);
    BMenu* menu = field->Menu();
    const int32 count = menu->CountItems();
    int32 middle = count / 2;
    while (menu->ItemAt(middle)->IsSeparator()) middle++;
    std::vector<int32> firstThree;
    for (int32 i = 0; i < count && firstThree.size() < 3; i++)
      if (!menu->ItemAt(i)->IsSeparator()) firstThree.push_back(i);
    for (int32 index : {int32(0), middle, count - 1}) {
      BMenuItem* item = menu->ItemAt(index);
      SCOPED_TRACE(std::string("row ") + RowName(row) + ", \"" + item->Label() + "\"");
      const int32 code = item->Message()->FindInt16(FIELD_INST);
      const int32 sent = outputLog.Count(MSG_INSTRUMENT);
      const int32 marked = menu->IndexOf(menu->FindMarked());

      const BPoint at = PanelPoints::RowMenu(row);
      Click(left + int(at.x * scale), top + int(at.y * scale));
      std::vector<BRect> items;
      ASSERT_TRUE(Eventually([&] { return !(items = screen->OpenPopUpItems()).empty(); }))
          << "the menu did not open";
      ASSERT_EQ(int32(items.size()), count);
      ASSERT_TRUE(Eventually([&] { return MenuWindow(x).IsValid(); }));
      EXPECT_TRUE(whole.Contains(MenuWindow(x))) << "the menu lies inside the screen";
      for (int32 shown : firstThree)
        EXPECT_TRUE(items[size_t(shown)].IsValid()) << "item " << shown << " is in view at first";
      EXPECT_TRUE(items[size_t(marked)].IsValid()) << "the marked item is in view at first";
      items = ScrollToItem(screen, MenuWindow(x), menu, index);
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
// item with the first three items kept in view above, the wheel brings an item out of view
// into view, and a click chooses it.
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
  Display* x = XWindows::Open(xvfb.Display());
  ASSERT_NE(x, nullptr);

  StandIns standIns;
  MessageRecorder clockLog, outputLog;
  auto* app = new BApplication(kOrloIdentity);
  auto* instrument = new TInstrument("menu test", ProbeParts(&clockLog, &outputLog, false));
  instrument->Run();
  auto* window = new OrloWindow(BRect(5, 50, 640, 300), "menu test", instrument);
  window->Show();
  ASSERT_TRUE(Eventually([&] { return screen->NativeWindow(window) != 0; }));
  ASSERT_TRUE(outputLog.WaitForCount(MSG_CONTROL_B, 1));
  // Clicks go where the window has been placed.
  const unsigned long xid = screen->NativeWindow(window);
  int left = 0, top = 0;
  ASSERT_TRUE(Eventually([&] {
    Window child;
    return XTranslateCoordinates(x, xid, DefaultRootWindow(x), 0, 0, &left, &top, &child) &&
           (left != 0 || top != 0);
  }));

  const BPoint at = PanelPoints::RowMenu(1);
  Click(left + int(at.x), top + int(at.y));
  std::vector<BRect> items;
  ASSERT_TRUE(Eventually([&] { return !(items = screen->OpenPopUpItems()).empty(); }));
  auto* field = static_cast<BMenuField*>(window->FindView("A"));
  BMenu* menu = field->Menu();
  EXPECT_TRUE(items[size_t(menu->IndexOf(menu->FindMarked()))].IsValid()) << "the marked item is in view";
  for (const char* label : {"off", "midiout", "Percussion"}) {
    const int32 index = menu->IndexOf(menu->FindItem(label));
    EXPECT_TRUE(items[size_t(index)].IsValid()) << "\"" << label << "\" is in view";
  }
  int32 hidden = -1;
  for (int32 i = 0; i < menu->CountItems() && hidden < 0; i++)
    if (!menu->ItemAt(i)->IsSeparator() && !items[size_t(i)].IsValid()) hidden = i;
  ASSERT_GE(hidden, 0) << "the menu shows every item at once";
  SCOPED_TRACE(std::string("\"") + menu->ItemAt(hidden)->Label() + "\"");
  items = ScrollToItem(screen, MenuWindow(x), menu, hidden);
  ASSERT_TRUE(items[size_t(hidden)].IsValid()) << "the wheel did not bring the item into view";
  const BRect shown = items[size_t(hidden)];
  EXPECT_TRUE(BRect(0, 0, 639, 399).Contains(shown));
  const int32 sent = outputLog.Count(MSG_INSTRUMENT);
  Click(int(shown.left + shown.right) / 2, int(shown.top + shown.bottom) / 2);
  ASSERT_TRUE(outputLog.WaitForCount(MSG_INSTRUMENT, sent + 1));
  EXPECT_EQ(outputLog.Only(MSG_INSTRUMENT).back().message.FindInt16(FIELD_INST),
            menu->ItemAt(hidden)->Message()->FindInt16(FIELD_INST));
  EXPECT_STREQ(field->MenuLabel(), menu->ItemAt(hidden)->Label());

  // Closed without the question about the menus it changed.
  window->PostMessage(MSG_QUIT_NOW);
  app->Run();
  delete app;
  XCloseDisplay(x);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

class MenuScreenRows : public ::testing::TestWithParam<Screen> {};

TEST_P(MenuScreenRows, ChooseTheFirstMiddleAndLastItemOfEveryRowMenu) {
  ChooseFirstMiddleAndLastOfEveryRowMenu(GetParam());
}

INSTANTIATE_TEST_SUITE_P(MenuScreen, MenuScreenRows,
                         ::testing::Values(Screen{1280, 800, 96}, Screen{800, 600, 96},
                                           Screen{1280, 800, 144}, Screen{1920, 1080, 144}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height) + "at" +
                                  std::to_string(info.param.dpi) + "dpi";
                         });

}  // namespace
