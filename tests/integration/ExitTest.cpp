// Every way the real program ends, in a real X window with a private JACK server and a MIDI
// recorder, while a note is held: each runs the same quit sequence. Every note-on reaches
// the port with its note-off, the socket file and the port's metadata go, the server sees
// no xrun, and the exit status says how it ended.

#include <gtest/gtest.h>
#include <jack/metadata.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

#include "tests/integration/RealInstrument.h"

namespace {

enum class Way { kCloseBox, kSigterm, kSigint, kSighup, kDisplayGone };

struct ExitPath {
  const char* name;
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

TEST_P(ExitTest, EndsInOrderWithEveryNoteOffAndNothingLeft) {
  if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
  const ExitPath& path = GetParam();
  RealInstrument orlo;
  ASSERT_TRUE(orlo.Start());
  ASSERT_TRUE(orlo.PlayHeldNotes()) << "no notes reached the recorder";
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
  EXPECT_EQ(orlo.Wait(20), path.status);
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
// stopping for want of a display, as when it has none at the start.
INSTANTIATE_TEST_SUITE_P(Paths, ExitTest,
                         ::testing::Values(ExitPath{"CloseBox", Way::kCloseBox, 0},
                                           ExitPath{"Sigterm", Way::kSigterm, 0},
                                           ExitPath{"Sigint", Way::kSigint, 0},
                                           ExitPath{"Sighup", Way::kSighup, 0},
                                           ExitPath{"DisplayGone", Way::kDisplayGone, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
