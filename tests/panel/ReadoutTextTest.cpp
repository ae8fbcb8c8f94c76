// The texts of the knob readouts: note names, tempo, gate percentage and play modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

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

// A step lasts whole 10 ms ticks: the sixteenth note at 2t + 4 beats per minute is cut
// down to whole ticks, and the step runs one tick more (the counter runs 0 to the last
// tick). The readout gives the beats per minute of the step so played.
TEST(ReadoutText, TempoAsTheBeatsPerMinuteAndStepLengthThatTheClockPlays) {
  const struct {
    int32 tempo;
    const char* text;
  } cases[] = {
      {-1, "2.0 BPM \xc2\xb7 7510 ms"},  {0, "4.0 BPM \xc2\xb7 3760 ms"},
      {32, "65.2 BPM \xc2\xb7 230 ms"},  {58, "115.4 BPM \xc2\xb7 130 ms"},
      {127, "250.0 BPM \xc2\xb7 60 ms"}, {254, "500.0 BPM \xc2\xb7 30 ms"},
      {-2, "2.0 BPM \xc2\xb7 7510 ms"},  // held at -1, as the clock holds it
  };
  for (const auto& c : cases) EXPECT_EQ(TReadoutText::Tempo(c.tempo), c.text) << c.tempo;

  // Every knob value and every applied tempo: the step is the sixteenth note's whole
  // ticks plus one, and the beats are four such steps a minute.
  for (int32 t = -1; t <= 254; t++) {
    const double sixteenth = 60000.0 / (2 * t + 4) / 4;
    const int ms = 10 * (int(std::floor(sixteenth / 10 + 1e-9)) + 1);
    char expected[48];
    std::snprintf(expected, sizeof expected, "%.1f BPM \xc2\xb7 %d ms", 15000.0 / ms, ms);
    ASSERT_EQ(TReadoutText::Tempo(t), expected) << t;
  }

  // A followed transport's tempo, in the same form.
  EXPECT_EQ(TReadoutText::Bpm(120), "120.0 BPM \xc2\xb7 125 ms");
  EXPECT_EQ(TReadoutText::Bpm(97.46), "97.5 BPM \xc2\xb7 154 ms");
}

// The note sounds from the step's first tick until its gate tick, as the clock counts
// them, or through the whole step when the gate lies beyond it.
TEST(ReadoutText, DutyAsTheGateInMillisecondsAndPercentOfTheStep) {
  const struct {
    int32 duty, tempo, percent;
    const char* text;
  } cases[] = {
      {64, 32, 48, "110 ms \xc2\xb7 48 %"},   // 230 ms a step: gate at tick 11
      {127, 32, 96, "220 ms \xc2\xb7 96 %"},  // gate at tick 22, the last one
      {-1, 32, 4, "10 ms \xc2\xb7 4 %"},      // the gate never falls below one tick
      {64, -1, 51, "3860 ms \xc2\xb7 51 %"},  // 7510 ms a step: gate at tick 386
      {64, 127, 33, "20 ms \xc2\xb7 33 %"},   // 60 ms a step: gate at tick 2
      {127, 0, 100, "3760 ms \xc2\xb7 100 %"},  // gate 377 beyond the last tick 375
      {64, 300, 33, "10 ms \xc2\xb7 33 %"},   // tempo held at 254: 30 ms a step
      {64, -9, 51, "3860 ms \xc2\xb7 51 %"},  // tempo held at -1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TReadoutText::DutyPercent(c.duty, c.tempo), c.percent)
        << "duty " << c.duty << " tempo " << c.tempo;
    EXPECT_EQ(TReadoutText::Duty(c.duty, c.tempo), c.text)
        << "duty " << c.duty << " tempo " << c.tempo;
  }
}

TEST(ReadoutText, PlayModesByNumberAndName) {
  EXPECT_EQ(TReadoutText::Mode(0), "0 Step");
  EXPECT_EQ(TReadoutText::Mode(1), "1 Single");
  EXPECT_EQ(TReadoutText::Mode(2), "2 Repeat");
  EXPECT_EQ(TReadoutText::Mode(-1), "-1");
  EXPECT_EQ(TReadoutText::Plain(64), "64");
}

}  // namespace
