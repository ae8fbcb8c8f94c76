// The exact tempo on the panel: a Shift-drag of the tempo knob, a number typed, taps; the
// readout shows it, the knob's own turn puts it aside. And the taps' arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codes/MessageCodes.h"
#include "controls/TVolumenob.h"
#include "harness/Eventually.h"
#include "panel/TReadoutView.h"
#include "panel/TTapTempo.h"
#include "tests/panel/HeadlessInstrument.h"
#include "tests/panel/PanelPoints.h"
#include "tests/panel/StandIns.h"

namespace {

// The exact tempos the clock was sent, in order.
std::vector<int64> ExactTempos(const MessageRecorder& log) {
  std::vector<int64> sent;
  for (const MessageRecorder::Entry& entry : log.Entries())
    if (entry.message.what == MSG_EXACT_TEMPO) sent.push_back(entry.message.FindInt64(FIELD_DATA));
  return sent;
}

class ExactTempoPanelTest : public ::testing::Test {
protected:
  ExactTempoPanelTest() : instrument(HeadlessInstrument::Options{false, false}) {}

  void Type(const char* keys) {
    for (const char* key = keys; *key != '\0'; key++) {
      const char one[2] = {*key, '\0'};
      instrument.Display().KeyDown(instrument.Window(), one);
      instrument.Display().KeyUp(instrument.Window(), one);
    }
    instrument.Settle();
  }
  int64 LastExact() {
    const std::vector<int64> sent = ExactTempos(instrument.clockLog);
    return sent.empty() ? -1 : sent.back();
  }
  std::string Readout() {
    instrument.Settle();
    return instrument.Panel()->Readout()->Text();
  }

  StandIns standIns;
  HeadlessInstrument instrument;
};

TEST_F(ExactTempoPanelTest, ShiftDragTypingAndTapsSetAnExactTempoTheKnobPutsAside) {
  ASSERT_TRUE(instrument.WaitReady());
  HeadlessDisplay& display = instrument.Display();
  BWindow* window = instrument.Window();

  // Shift held: 30 pixels up from the knob's 65.2 BPM is 68.2 BPM, a tenth a pixel; the
  // knob's pointer stays at 32. (A Shift-click that does not move sets nothing.)
  display.HoldModifiers(B_SHIFT_KEY);
  display.MouseDown(window, PanelPoints::kTempoKnob);
  instrument.Settle();
  EXPECT_EQ(LastExact(), -1);
  display.MouseMove(window, PanelPoints::kTempoKnob + BPoint(0, -30));
  EXPECT_TRUE(Eventually([&] { return LastExact() == 68'200'000; }));
  display.MouseUp(window, PanelPoints::kTempoKnob + BPoint(0, -30));
  display.HoldModifiers(0);
  instrument.Settle();
  EXPECT_EQ(instrument.Panel()->TempoKnob()->Value(), 32);
  EXPECT_EQ(instrument.Panel()->ExactTempo(), 68'200'000);
  EXPECT_EQ(instrument.Instrument()->State().pattern.exactTempo, 68'200'000);
  EXPECT_EQ(Readout(), "68.2 BPM \u00b7 220 ms");

  // Typed: 128.5 and Return; Escape drops what is typed; out of range says so.
  Type("128.5");
  EXPECT_EQ(Readout(), "128.5_ BPM");
  Type("\n");
  EXPECT_EQ(LastExact(), 128'500'000);
  EXPECT_EQ(Readout(), "128.5 BPM \u00b7 117 ms");
  const size_t sent = ExactTempos(instrument.clockLog).size();
  Type("99\x1b");
  Type("350\n");
  EXPECT_EQ(Readout(), "20.0 - 300.0 BPM");
  Type("1..2\n");
  EXPECT_EQ(ExactTempos(instrument.clockLog).size(), sent);

  // Taps: from the second on, an exact tempo in range.
  Type("t");
  EXPECT_EQ(ExactTempos(instrument.clockLog).size(), sent);
  Type("t");
  ASSERT_EQ(ExactTempos(instrument.clockLog).size(), sent + 1);
  EXPECT_GE(LastExact(), kLowestExactTempo);
  EXPECT_LE(LastExact(), kHighestExactTempo);

  // The knob turned as ever: its tempo, and the exact one aside.
  ASSERT_TRUE(instrument.TurnKnob(PanelPoints::kTempoKnob + BPoint(0, -10), instrument.clockLog,
                                  MSG_TEMPO, 63));
  instrument.Settle();
  EXPECT_EQ(instrument.Panel()->ExactTempo(), 0);
  EXPECT_EQ(instrument.Instrument()->State().pattern.exactTempo, 0);
  EXPECT_TRUE(Eventually([&] { return LastExact() == 0; }));
}

TEST(TapTempoTest, TheLastGapsMakeTheTempoToATenth) {
  struct Case {
    std::vector<bigtime_t> taps;  // µs
    int64 tempo;                  // after the last, micro-BPM
  };
  const Case cases[] = {
      {{0}, 0},                                       // one tap: no gap yet
      {{0, 500'000}, 120'000'000},
      {{0, 468'750, 937'500}, 128'000'000},
      {{0, 500'000, 1'000'000, 1'480'000}, 121'600'000},  // 493.3 ms a gap
      // The last four gaps only: 600, 600, 600, 600 after an early 1000.
      {{0, 1'000'000, 1'600'000, 2'200'000, 2'800'000, 3'400'000}, 100'000'000},
      // A pause longer than two seconds begins afresh.
      {{0, 400'000, 2'900'000}, 0},
      {{0, 400'000, 2'900'000, 3'650'000}, 80'000'000},
      {{0, 100'000}, kHighestExactTempo},
      {{0, 1'999'000}, 30'000'000},
  };
  for (const Case& c : cases) {
    TTapTempo taps;
    int64 tempo = -1;
    for (bigtime_t when : c.taps) tempo = taps.Tap(1'000'000 + when);
    EXPECT_EQ(tempo, c.tempo) << c.taps.size() << " taps, the last at " << c.taps.back();
  }
}

}  // namespace
