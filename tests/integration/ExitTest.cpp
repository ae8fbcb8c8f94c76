// Every way the real program ends, in a real X window with a private JACK server and a MIDI
// recorder, while a note is held: each runs the same quit sequence, also while a dialog or
// a pop-up menu waits for the user. Every note-on reaches the port with its note-off, the
// socket file and the port's metadata go, the server sees no xrun, and the exit status says
// how it ended.

#include <gtest/gtest.h>
#include <jack/metadata.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "app/TPattern.h"
#include "app/TPatternFile.h"
#include "tests/integration/RealInstrument.h"
#include "tests/panel/PanelPoints.h"

namespace {

// What waits for the user when the end comes.
enum class Open {
  kNothing,
  kQuestion,         // "Save the changes ...?" after the close box, with the pattern changed
  kErrorBox,         // a save that failed: its pattern's folder has gone
  kChooser,          // the first Ctrl+S's file chooser: GTK's where GTK is installed
  kFltkChooser,      // FLTK's own file chooser (GTK's turned off in FLTK's options)
  kMenu,             // a pop-up menu of the panel
  kNoLongerChooser,  // nothing, but the file chooser has been open and been closed
};

enum class Way { kCloseBox, kSigterm, kSigint, kSighup, kDisplayGone };

struct ExitPath {
  const char* name;
  Open open;
  Way way;
  int status;
};

void PrintTo(const ExitPath& path, std::ostream* out) { *out << path.name; }

// Counts over the whole table, printed at its end.
struct Totals {
  int closes = 0;
  size_t noteOns = 0;
  size_t noteOffs = 0;
  uint64 xruns = 0;
};
Totals sTotals;

int XrunLines(const std::string& log) {
  int lines = 0;
  for (size_t at = 0; (at = log.find("xrun", at)) != std::string::npos; at++) lines++;
  for (size_t at = 0; (at = log.find("not finished", at)) != std::string::npos; at++) lines++;
  return lines;
}

class ExitTest : public ::testing::TestWithParam<ExitPath> {
protected:
  static void TearDownTestSuite() {
    printf("exit paths: %d closes, %zu note-ons and %zu note-offs at the port, %llu xruns\n",
           sTotals.closes, sTotals.noteOns, sTotals.noteOffs,
           static_cast<unsigned long long>(sTotals.xruns));
  }
};

// A folder of the test's own, removed at its end.
struct Scratch {
  Scratch() {
    char name[] = "/tmp/orlo-exit-test-XXXXXX";
    if (mkdtemp(name) != nullptr) dir = name;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  std::string dir;
};

// Opens what `open` names in the running program; true once it is on the screen.
bool OpenIt(RealInstrument& orlo, Open open, const std::string& patternDir) {
  switch (open) {
    case Open::kNothing:
      return true;
    case Open::kQuestion:
      orlo.AskToClose();
      return orlo.WaitForWindow("orlo") != 0;
    case Open::kErrorBox: {
      std::error_code ignored;
      std::filesystem::remove_all(patternDir, ignored);
      return orlo.Keys("ctrl+s") && orlo.WaitForWindow("orlo") != 0;
    }
    case Open::kChooser:
    case Open::kFltkChooser:
      return orlo.Keys("ctrl+s") && orlo.WaitForWindow("Save Pattern") != 0;
    case Open::kMenu:
      return orlo.OpenMenu(PanelPoints::kReverbMenu);
    case Open::kNoLongerChooser: {
      if (!orlo.Keys("ctrl+s")) return false;
      const unsigned long chooser = orlo.WaitForWindow("Save Pattern");
      if (chooser == 0) return false;
      orlo.AskToClose(chooser);
      return orlo.WaitForNoWindow("Save Pattern");
    }
  }
  return false;
}

TEST_P(ExitTest, EndsInOrderWithEveryNoteOffAndNothingLeft) {
  if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
  const ExitPath& path = GetParam();
  RealInstrument orlo;
  Scratch scratch;
  ASSERT_FALSE(scratch.dir.empty());
  const std::string patternDir = scratch.dir + "/patterns";
  if (path.open == Open::kErrorBox) {
    // Opened at the start, so that Ctrl+S saves to it without asking for a name.
    std::filesystem::create_directory(patternDir);
    const std::string pattern = patternDir + "/held.orlo";
    std::string error;
    ASSERT_TRUE(TPatternFile::Write(pattern, TPattern(), &error)) << error;
    orlo.AddArgument(pattern);
  }
  if (path.open == Open::kFltkChooser) {
    // FLTK reads its options from the user's preferences under $HOME.
    const std::string prefs = scratch.dir + "/.fltk/fltk.org";
    std::filesystem::create_directories(prefs);
    std::ofstream(prefs + "/fltk.prefs") << "; FLTK preferences file format 1.0\n"
                                            "; vendor: fltk.org\n; application: fltk\n\n"
                                            "[.]\n\n[./options]\nFNFCUsesGTK:0\n";
    orlo.SetEnvironment("HOME", scratch.dir);
  }
  ASSERT_TRUE(orlo.Start());
  ASSERT_TRUE(orlo.PlayHeldNotes()) << "no notes reached the recorder; it said: " << orlo.Said();
  ASSERT_TRUE(OpenIt(orlo, path.open, patternDir)) << "nothing opened; " << orlo.Said();
  // The port's metadata is looked at by its own id only. (That it is published is
  // TOutputJackTest's business: servers side by side reuse port ids in the one metadata
  // database of the user, so another run's port may change it meanwhile.)
  const uint64 uuid = orlo.Inspector().Uuid(orlo.PortName());
  ASSERT_NE(uuid, 0u);
  EXPECT_TRUE(orlo.SocketFileLeft()) << "no socket file while running";

  const uint64 xrunsBefore = orlo.Recorder().Xruns();
  const int logBefore = XrunLines(orlo.Jack().Log());
  switch (path.way) {
    case Way::kCloseBox:
      orlo.CloseBox();
      break;
    case Way::kSigterm:
      orlo.Signal(SIGTERM);
      break;
    case Way::kSigint:
      orlo.Signal(SIGINT);
      break;
    case Way::kSighup:
      orlo.Signal(SIGHUP);
      break;
    case Way::kDisplayGone:
      orlo.KillDisplay();
      break;
  }
  const int status = orlo.Wait(20);
  ASSERT_NE(status, -1) << "still running 20 s later; it said: " << orlo.Said();
  EXPECT_EQ(status, path.status) << orlo.Said();
  // Whatever the port wrote has reached the recorder by the next period.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  size_t ons = 0, offs = 0;
  auto open = orlo.Unbalanced(&ons, &offs);
  EXPECT_TRUE(open.empty()) << open.size() << " notes without their note-off";
  EXPECT_FALSE(orlo.SocketFileLeft());
  EXPECT_FALSE(orlo.Inspector().PortExists(orlo.PortName()));
  for (const char* key : {JACK_METADATA_PRETTY_NAME, JACK_METADATA_ICON_SMALL,
                          JACK_METADATA_ICON_LARGE})
    EXPECT_EQ(JackInspector::PropertyOf(uuid, key), "") << key << " left behind";
  const uint64 xruns = orlo.Recorder().Xruns() - xrunsBefore;
  EXPECT_EQ(xruns, 0u) << "xruns reported during the exit";
  EXPECT_EQ(XrunLines(orlo.Jack().Log()), logBefore) << orlo.Jack().Log();

  sTotals.closes++;
  sTotals.noteOns += ons;
  sTotals.noteOffs += offs;
  sTotals.xruns += xruns;
}

// A second signal while the quit sequence runs ends the program at once, as the signal's
// default action would.
TEST(ExitTest, ASecondSignalDuringTheQuitEndsTheProgramAtOnce) {
  if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
  RealInstrument orlo;
  ASSERT_TRUE(orlo.Start());
  orlo.Signal(SIGTERM);
  orlo.Signal(SIGINT);
  // Ended by one of the two (which one depends on when the first was handled).
  const int status = orlo.Wait(20);
  EXPECT_TRUE(status == 128 + SIGINT || status == 128 + SIGTERM) << "status " << status;
}

// A normal quit and a signal are successes; a display that goes away is the program
// stopping for want of a display, as when it has none at the start. A dialog or a menu
// waiting for the user changes neither: a signal quits without asking, as always.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExitTest,
    ::testing::Values(
        ExitPath{"CloseBox", Open::kNothing, Way::kCloseBox, 0},
        ExitPath{"Sigterm", Open::kNothing, Way::kSigterm, 0},
        ExitPath{"Sigint", Open::kNothing, Way::kSigint, 0},
        ExitPath{"Sighup", Open::kNothing, Way::kSighup, 0},
        ExitPath{"DisplayGone", Open::kNothing, Way::kDisplayGone, 2},
        ExitPath{"QuestionSigterm", Open::kQuestion, Way::kSigterm, 0},
        ExitPath{"QuestionDisplayGone", Open::kQuestion, Way::kDisplayGone, 2},
        ExitPath{"ErrorBoxSighup", Open::kErrorBox, Way::kSighup, 0},
        ExitPath{"ErrorBoxDisplayGone", Open::kErrorBox, Way::kDisplayGone, 2},
        ExitPath{"ChooserSigint", Open::kChooser, Way::kSigint, 0},
        ExitPath{"ChooserSigterm", Open::kChooser, Way::kSigterm, 0},
        ExitPath{"ChooserDisplayGone", Open::kChooser, Way::kDisplayGone, 2},
        ExitPath{"FltkChooserSigterm", Open::kFltkChooser, Way::kSigterm, 0},
        ExitPath{"FltkChooserDisplayGone", Open::kFltkChooser, Way::kDisplayGone, 2},
        ExitPath{"MenuSigterm", Open::kMenu, Way::kSigterm, 0},
        ExitPath{"MenuDisplayGone", Open::kMenu, Way::kDisplayGone, 2},
        ExitPath{"ChooserClosedDisplayGone", Open::kNoLongerChooser, Way::kDisplayGone, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
