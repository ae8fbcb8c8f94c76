// The real program in a real X window (Xvfb), with a private JACK server: its title, what
// it shows, a click on Start/Stop, and how it ends when its window is closed.

#include <gtest/gtest.h>
#include <jack/metadata.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness/Eventually.h"
#include "harness/OrloProgram.h"
#include "harness/XWindows.h"
#include "harness/XvfbServer.h"
#include "tests/panel/HeadlessInstrument.h"
#include "tests/panel/PanelPoints.h"
#include "tests/panel/StandIns.h"
#include "harness/JackServer.h"
#include "harness/JackInspector.h"

// Xlib's macros clash with other headers' names; it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int kWidth = 635;
constexpr int kHeight = 250;

struct Rgb {
  int r, g, b;
  bool Near(const Rgb& o, int tolerance) const {
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance &&
           std::abs(b - o.b) <= tolerance;
  }
};
using Picture = std::vector<Rgb>;  // kWidth x kHeight, row by row

// The clock lamp blinks on its own, so pictures are compared without it.
bool InClockLamp(int x, int y) { return x >= 88 && x <= 117 && y >= 23 && y <= 52; }

std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
  pclose(pipe);
  return text;
}

Picture Screenshot(Display* display, Window window) {
  Picture picture;
  XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  if (image == nullptr) return picture;
  picture.reserve(kWidth * kHeight);
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      unsigned long p = XGetPixel(image, x, y);
      picture.push_back(Rgb{int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)});
    }
  XDestroyImage(image);
  return picture;
}

// What the panel shows right after it starts, drawn by the headless display.
Picture HeadlessPicture() {
  StandIns standIns;
  HeadlessInstrument instrument(HeadlessInstrument::Options{false, false});
  instrument.Settle();
  Picture picture;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      rgb_color c = instrument.Display().Pixel(instrument.Window(), BPoint(x, y));
      picture.push_back(Rgb{c.red, c.green, c.blue});
    }
  return picture;
}

int Differences(const Picture& a, const Picture& b) {
  int differ = 0;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++)
      if (!InClockLamp(x, y) && !a[y * kWidth + x].Near(b[y * kWidth + x], 24)) differ++;
  return differ;
}

TEST(WindowTest, WithoutADisplayTheProgramSaysSoAndStops) {
  unsetenv("DISPLAY");
  std::string said = Output(std::string(ORLO_BINARY) + " 2>&1; echo status $?");
  EXPECT_EQ(said,
            "orlo: cannot open the X display (DISPLAY is not set); run it in a desktop "
            "session, or try 'make demo'\nstatus 2\n");
}

TEST(WindowTest, RealWindowShowsThePanelPlaysAndEndsWithStatusZero) {
  if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
  const Picture expected = HeadlessPicture();

  XvfbServer xvfb;
  ASSERT_TRUE(xvfb.Start());
  JackServer jack(48000, 256);
  ASSERT_TRUE(jack.Start());
  setenv("DISPLAY", xvfb.Display().c_str(), 1);
  char dir[] = "/tmp/orlo-window-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("XDG_RUNTIME_DIR", dir, 1);

  OrloProgram orlo(ORLO_BINARY);
  ASSERT_TRUE(orlo.Start());
  const std::string title = orlo.Title();
  Display* display = XWindows::Open(xvfb.Display());
  ASSERT_NE(display, nullptr);
  const Window window = orlo.WaitForWindow(display);
  ASSERT_NE(window, 0u) << "no window titled " << title;

  // Its MIDI endpoint is there while it runs.
  JackInspector inspector;
  ASSERT_TRUE(inspector.Open());
  const std::string port = title + ":" + title + " output";
  EXPECT_TRUE(Eventually([&] { return inspector.PortExists(port); }));
  const uint64 uuid = inspector.Uuid(port);

  // The screen shows what the headless display draws.
  Picture shown;
  int differ = kWidth * kHeight;
  for (int i = 0; i < 200 && differ > 200; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    shown = Screenshot(display, window);
    if (shown.size() == expected.size()) differ = Differences(shown, expected);
  }
  EXPECT_LE(differ, 200) << "pixels that differ from the headless render";

  // Start/Stop: the step lamps begin to move.
  const std::string click = "xdotool mousemove --window " + std::to_string(window) + " " +
                            std::to_string(int(PanelPoints::kStartStop.x)) + " " +
                            std::to_string(int(PanelPoints::kStartStop.y)) + " click 1";
  ASSERT_EQ(system(click.c_str()), 0);
  std::set<int> lit;
  for (int i = 0; i < 60 && lit.size() < 3; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Picture now = Screenshot(display, window);
    for (int k = 0; k < 15; k++) {
      BPoint centre = PanelPoints::StepLamp(k);
      int at = int(centre.y) * kWidth + int(centre.x);
      if (!now[at].Near(expected[at], 24)) lit.insert(k);
    }
  }
  EXPECT_GE(lit.size(), 3u) << "step lamps that changed after Start/Stop";

  // Closing the window ends the program with status 0 and leaves nothing in JACK.
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom remove = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = protocols;
  close.xclient.format = 32;
  close.xclient.data.l[0] = long(remove);
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &close);
  XFlush(display);
  EXPECT_EQ(orlo.Wait(10), 0);
  XCloseDisplay(display);

  // Only this copy's own port is looked at: the metadata database is shared by every
  // JACK server of the user, and other tests' ports come and go in it.
  EXPECT_FALSE(inspector.PortExists(port));
  EXPECT_EQ(JackInspector::PropertyOf(uuid, JACK_METADATA_ICON_SMALL), "");
  EXPECT_EQ(JackInspector::PropertyOf(uuid, JACK_METADATA_PRETTY_NAME), "");
  std::string cleanup = std::string("rm -rf ") + dir;
  EXPECT_EQ(system(cleanup.c_str()), 0);
}

// Three copies started one after another open 30 screen pixels down and right of each
// other, on an 800 x 600 screen at 96 dpi and on a 1280 x 800 one at 144 dpi (where the
// windows are drawn at twice the size, nearly as wide as the screen): each wholly on the
// screen where it fits with room, else its top left on the screen and at most three steps
// past the right edge.
TEST(WindowTest, ThreeCopiesOpenThirtyPixelsApartOnScreensOfBothScales) {
  if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
  const struct {
    int width, height, dpi;
    int scale;
  } screens[] = {{800, 600, 96, 1}, {1280, 800, 144, 2}};
  for (const auto& screen : screens) {
    SCOPED_TRACE(std::to_string(screen.width) + " x " + std::to_string(screen.height) + " at " +
                 std::to_string(screen.dpi) + " dpi");
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Start(screen.width, screen.height));
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    char dir[] = "/tmp/orlo-cascade-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    Display* display = XWindows::Open(xvfb.Display());
    ASSERT_NE(display, nullptr);
    // The screen's resolution, as a desktop tells its programs (this connection keeps it).
    const std::string resources = "Xft.dpi:\t" + std::to_string(screen.dpi) + "\n";
    XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                    int(resources.size()));
    XSync(display, False);

    OrloProgram copies[3] = {OrloProgram(ORLO_BINARY), OrloProgram(ORLO_BINARY),
                             OrloProgram(ORLO_BINARY)};
    std::vector<std::pair<int, int>> places;
    for (OrloProgram& copy : copies) {
      ASSERT_TRUE(copy.Start());
      const std::string title = copy.Title();
      const Window window = copy.WaitForWindow(display);
      ASSERT_NE(window, 0u) << "no window titled " << title;
      XWindowAttributes attributes{};
      ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes)) << title;
      EXPECT_EQ(attributes.width, (kWidth + 1) * screen.scale) << title;
      int x = 0, y = 0;
      Window child;
      ASSERT_TRUE(XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x,
                                        &y, &child));
      EXPECT_GE(x, 0);
      EXPECT_GE(y, 0);
      const int width = attributes.width, height = attributes.height;
      const bool roomy = width + 3 * 30 + 5 * screen.scale <= screen.width;
      EXPECT_LE(x + width, screen.width + (roomy ? 0 : 3 * 30)) << title;
      EXPECT_LE(y + height, screen.height) << title;
      if (!places.empty()) {
        EXPECT_EQ(x, places.back().first + 30) << title << " is 30 pixels right of the last";
        EXPECT_EQ(y, places.back().second + 30) << title << " is 30 pixels below the last";
      }
      places.push_back({x, y});
    }
    XCloseDisplay(display);
    for (OrloProgram& copy : copies) copy.Signal(SIGTERM);
    for (OrloProgram& copy : copies) copy.Wait(10);
    std::string cleanup = std::string("rm -rf ") + dir;
    EXPECT_EQ(system(cleanup.c_str()), 0);
  }
}

}  // namespace

