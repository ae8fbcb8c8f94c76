// The texts of the knob readouts: note names, tempo, gate percentage and play modes.
#include <gtest/gtest.h>

#include "panel/TReadoutText.h"

namespace {

const char* const kDash = "\xe2\x80\x94";

TEST(ReadoutText, NoteNamesInScientificPitchWithSharps) {
  const struct {
    int32 note;
    const char* name;
  } cases[] = {{0, "C-1"}, {1, "C#-1"}, {11, "B-1"}, {12, "C0"},  {54, "F#3"}, {59, "B3"},
               {60, "C4"}, {61, "C#4"}, {69, "A4"}, {70, "A#4"}, {127, "G9"},  {-1, kDash}};
  for (const auto& c : cases) EXPECT_EQ(TReadoutText::NoteName(c.note), c.name) << c.note;

  EXPECT_EQ(TReadoutText::Note(60), "C4 60");
  EXPECT_EQ(TReadoutText::Note(54), "F#3 54");
  EXPECT_EQ(TReadoutText::Note(-1), kDash);
}

TEST(ReadoutText, TempoInBeatsPerMinute) {
  const struct {
    int32 tempo;
    const char* text;
  } cases[] = {{32, "68 BPM"}, {-1, "2 BPM"}, {0, "4 BPM"}, {127, "258 BPM"}};
  for (const auto& c : cases) EXPECT_EQ(TReadoutText::Tempo(c.tempo), c.text) << c.tempo;
}

// The gate in ticks over the step's ticks, as the clock counts them, rounded.
TEST(ReadoutText, DutyAsThePercentageOfTheStepTheGateLasts) {
  const struct {
    int32 duty, tempo, percent;
  } cases[] = {
      {64, 32, 48},   // 22 ticks a step: gate 11 of 23
      {127, 32, 96},  // gate 22 of 23
      {-1, 32, 4},    // the gate never falls below one tick
      {64, -1, 51},   // 750 ticks a step: gate 386 of 751
      {64, 127, 33},  // 5 ticks a step: gate 2 of 6
      {64, 300, 33},  // tempo held at 254: gate 1 of 3
      {64, -9, 51},   // tempo held at -1
  };
  for (const auto& c : cases)
    EXPECT_EQ(TReadoutText::DutyPercent(c.duty, c.tempo), c.percent)
        << "duty " << c.duty << " tempo " << c.tempo;
  EXPECT_EQ(TReadoutText::Duty(64, 32), "48 %");
}

TEST(ReadoutText, PlayModesByNumberAndName) {
  EXPECT_EQ(TReadoutText::Mode(0), "0 Step");
  EXPECT_EQ(TReadoutText::Mode(1), "1 Single");
  EXPECT_EQ(TReadoutText::Mode(2), "2 Repeat");
  EXPECT_EQ(TReadoutText::Mode(-1), "-1");
  EXPECT_EQ(TReadoutText::Plain(64), "64");
}

}  // namespace
