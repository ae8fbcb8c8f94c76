// The JACK server under the real program killed and started again, and started only after
// the program: the MIDI port comes back under its name, with its metadata and the
// connection chosen in the menu, notes flow again, and one line says each change.

#include <gtest/gtest.h>
#include <jack/metadata.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "harness/Eventually.h"
#include "tests/integration/RealInstrument.h"
#include "tests/panel/PanelPoints.h"

namespace {

constexpr const char* kGone = "JACK server gone; playing on without the MIDI port";
constexpr const char* kFound = "JACK server found; the MIDI port is published again";

using Clock = std::chrono::steady_clock;

// Waits for the port after the server has started; says how long it took (a figure for
// the note, not a limit).
double SecondsUntilThePortIsBack(RealInstrument& orlo, Clock::time_point serverUp) {
  EXPECT_TRUE(Eventually([&] { return orlo.Inspector().PortExists(orlo.PortName()); }))
      << orlo.Said();
  const double seconds = std::chrono::duration<double>(Clock::now() - serverUp).count();
  printf("the port was back %.3f s after the server\n", seconds);
  return seconds;
}

// The port's pretty name, read by the port's own id. The metadata database is shared by
// every JACK server of the user and servers side by side reuse port ids, so a test of
// someone else's running at the same moment can write under the same id; this waits a
// little for our own value.
::testing::AssertionResult PrettyNameIsOurs(RealInstrument& orlo) {
  std::string name;
  if (Eventually([&] {
        name = orlo.Inspector().Property(orlo.PortName(), JACK_METADATA_PRETTY_NAME);
        return name == orlo.Title() + " output";
      }, 2000))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pretty name \"" << name << "\"";
}

TEST(JackComesAndGoesTest, AKilledServerThatReturnsGetsThePortConnectionAndNotesBack) {
  if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
  RealInstrument orlo;
  ASSERT_TRUE(orlo.Start());
  ASSERT_TRUE(orlo.PlayHeldNotes());

  orlo.Jack().Kill();
  orlo.Recorder().Abandon();
  orlo.Inspector().Abandon();
  ASSERT_TRUE(Eventually([&] { return orlo.Lines(kGone) == 1; })) << orlo.Said();

  ASSERT_TRUE(orlo.Jack().Start());
  ASSERT_TRUE(orlo.OpenJackClients());
  SecondsUntilThePortIsBack(orlo, orlo.Jack().AcceptedAt());
  EXPECT_TRUE(Eventually([&] {
    return orlo.Inspector().Connected(orlo.PortName(), orlo.Recorder().PortName());
  })) << "the connection chosen in the menu was not restored";
  EXPECT_TRUE(PrettyNameIsOurs(orlo));
  EXPECT_NE(orlo.Inspector().Property(orlo.PortName(), JACK_METADATA_ICON_SMALL), "");
  // The run never stopped: notes arrive without another Start.
  EXPECT_TRUE(Eventually([&] { return orlo.NoteOns() >= 4; })) << orlo.Said();

  orlo.CloseBox();
  EXPECT_EQ(orlo.Wait(20), 0);
  EXPECT_EQ(orlo.Lines(kGone), 1) << orlo.Said();
  EXPECT_EQ(orlo.Lines(kFound), 1) << orlo.Said();
  EXPECT_TRUE(orlo.Unbalanced().empty()) << "notes left sounding at the recorder";
}

TEST(JackComesAndGoesTest, AServerStartedAfterTheProgramGetsItsPort) {
  if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
  RealInstrument orlo;
  ASSERT_TRUE(orlo.Start(/*withJack=*/false));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  ASSERT_TRUE(orlo.Jack().Start());
  ASSERT_TRUE(orlo.OpenJackClients());
  SecondsUntilThePortIsBack(orlo, orlo.Jack().AcceptedAt());
  EXPECT_TRUE(PrettyNameIsOurs(orlo));
  ASSERT_TRUE(orlo.PlayHeldNotes());

  orlo.CloseBox();
  EXPECT_EQ(orlo.Wait(20), 0);
  EXPECT_EQ(orlo.Lines(kFound), 1) << orlo.Said();
  EXPECT_EQ(orlo.Lines(kGone), 0) << orlo.Said();
}

}  // namespace
