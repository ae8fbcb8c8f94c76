// The musician's side of the panel on simulated time: the mouse wheel on a step knob of a
// stopped instrument, and the value readout that a turn shows and that goes a second later.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "codes/MessageCodes.h"
#include "codes/Grid.h"
#include "controls/TVolumenob.h"
#include "panel/TReadoutView.h"
#include "platform/kernel/VirtualTimeSource.h"
#include "panel/TReadoutText.h"
#include "tests/panel/HeadlessInstrument.h"
#include "tests/panel/PanelPoints.h"
#include "tests/panel/StandIns.h"

namespace {

using namespace PanelPoints;
using Strings = std::vector<std::string>;

constexpr BPoint kTop(0, -9);  // a press above a step knob's centre: 63
constexpr rgb_color kPanelGrey = {60, 60, 60, 0};

// "code data" of the output's "volm" and "msup" messages after the first `skip` entries.
Strings KnobLines(const MessageRecorder& log, size_t skip) {
  Strings lines;
  std::vector<MessageRecorder::Entry> entries = log.Entries();
  for (size_t i = skip; i < entries.size(); i++) {
    const BMessage& m = entries[i].message;
    if (m.what == MSG_VOLUME)
      lines.push_back("volm CH " + std::to_string(m.FindInt16(FIELD_ROW)) + " No. " +
                      std::to_string(m.FindInt16(FIELD_STEP)) + " data " +
                      std::to_string(m.FindInt32(FIELD_DATA)));
    else if (m.what == MSG_MOUSE_UP)
      lines.push_back("msup");
  }
  return lines;
}

bool SameRGB(rgb_color a, rgb_color b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

class ReadoutTest : public ::testing::Test {
protected:
  ReadoutTest() : instrument(HeadlessInstrument::Options{true, false}) {}

  void SetUp() override { ASSERT_TRUE(instrument.WaitReady()); }

  // Turns the wheel over a point and waits until the output has the "msup" it ends with.
  void Wheel(BPoint where, float deltaY) {
    int32 ups = instrument.outputLog.Count(MSG_MOUSE_UP);
    instrument.Display().Wheel(instrument.Window(), where, deltaY);
    ASSERT_TRUE(instrument.outputLog.WaitForCount(MSG_MOUSE_UP, ups + 1));
    instrument.Settle();
  }

  std::vector<rgb_color> Pixels(BRect area) {
    std::vector<rgb_color> pixels;
    for (float y = area.top; y <= area.bottom; y++)
      for (float x = area.left; x <= area.right; x++)
        pixels.push_back(instrument.Display().Pixel(instrument.Window(), BPoint(x, y)));
    return pixels;
  }

  StandIns standIns;
  HeadlessInstrument instrument;
};

TEST_F(ReadoutTest, WheelOnAStoppedStepKnobSendsWhatADragSendsAndPreviewsTheNotes) {
  const BPoint knob = StepKnob(1, 2);
  size_t before = instrument.outputLog.Entries().size();
  ASSERT_TRUE(instrument.TurnKnob(knob + kTop, instrument.outputLog, MSG_VOLUME, 63));
  for (float notches : {-1.0f, -1.0f, 1.0f, 3.0f}) Wheel(knob, notches);

  EXPECT_EQ(KnobLines(instrument.outputLog, before),
            (Strings{"volm CH 1 No. 2 data 63", "msup",    // the drag
                     "volm CH 1 No. 2 data 64", "msup",    // one notch up
                     "volm CH 1 No. 2 data 65", "msup",
                     "volm CH 1 No. 2 data 64", "msup",    // one down
                     "volm CH 1 No. 2 data 61", "msup"})); // three down at once

  // Each value sounds on row A's instrument until its "msup".
  ASSERT_TRUE(standIns.WaitForKind(MidiRecord::kNoteOff, 5));
  Strings notes;
  for (const MidiRecord& r : standIns.Log().Records())
    if (r.kind == MidiRecord::kNoteOn) notes.push_back(r.Describe());
  EXPECT_EQ(notes, (Strings{"NoteOn(1,63,127)", "NoteOn(1,64,127)", "NoteOn(1,65,127)",
                            "NoteOn(1,64,127)", "NoteOn(1,61,127)"}));
  std::vector<MidiRecord> records = standIns.Log().Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().Describe(), "NoteOff(1,61,127)") << "the last preview ends";
}

TEST_F(ReadoutTest, TurnShowsTheValueBesideTheKnobUntilASecondAfter) {
  VirtualTimeSource* time = HeadlessInstrument::VirtualTime();
  OrloView* panel = instrument.Panel();
  TReadoutView* readout = panel->Readout();
  // Below step knob A4 (y 40..60), in the band before row B's knobs.
  const BRect band(150 + 31 * 4 - 30, 61, 150 + 31 * 4 + 30, 74);
  instrument.Settle();
  const std::vector<rgb_color> empty = Pixels(band);
  const BRect caption(50, 3, 100, 17);  // "Clock", above the tempo knob
  const std::vector<rgb_color> captionShown = Pixels(caption);

  // Simulated time stands still while this thread works, so the readout cannot go
  // before it is looked at.
  time->Attach();
  const bigtime_t turned = system_time();
  Wheel(StepKnob(1, 4), -1);
  EXPECT_STREQ(readout->Text(), "C-1 0");
  BRect frame = readout->Shown();
  EXPECT_TRUE(frame.IsValid());
  EXPECT_TRUE(band.Contains(frame)) << "the readout keeps to the band below the knob";
  EXPECT_FALSE(frame.Intersects(panel->StepKnob(kRowA, 4)->Frame()));
  EXPECT_FALSE(frame.Intersects(panel->StepKnob(kRowB, 4)->Frame()));
  EXPECT_FALSE(SameRGB(instrument.Display().Pixel(instrument.Window(),
                                                  BPoint(frame.left + 1, frame.top + 1)),
                       kPanelGrey))
      << "the readout is drawn";
  EXPECT_NE(Pixels(band), empty);

  // Row C's knobs in a velocity role read as plain numbers; the tempo knob as the tempo
  // the clock plays, beside the knob, leaving its caption in view.
  instrument.ChooseFromMenu(RowMenu(3), "Velosity of A");
  Wheel(StepKnob(3, 7), -1);
  EXPECT_STREQ(readout->Text(), "0");
  EXPECT_TRUE(BRect(150 + 31 * 7 - 30, 131, 150 + 31 * 7 + 30, 159).Contains(readout->Shown()));
  Wheel(kTempoKnob, -1);
  EXPECT_STREQ(readout->Text(), "68.2 BPM \xc2\xb7 220 ms");
  EXPECT_EQ(Pixels(caption), captionShown);
  EXPECT_EQ(Pixels(band), empty) << "a new readout takes the place of the old one";
  const bigtime_t lastTurn = system_time();
  EXPECT_EQ(lastTurn, turned);
  // Read while simulated time stands still and the window is idle; once time runs the
  // window's thread owns the readout.
  const BRect tempoReadout = readout->Shown();
  const std::vector<rgb_color> tempoShown = Pixels(tempoReadout);
  time->Detach();

  // Time goes on: the readout goes about a second after the last turn and what it covered
  // is drawn again. This watches what the window shows rather than the readout's fields.
  for (int i = 0; i < 10000 && Pixels(tempoReadout) == tempoShown; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(Pixels(tempoReadout), tempoShown);
  bigtime_t gone = system_time();
  EXPECT_GE(gone - lastTurn, TReadoutView::kHold);
  EXPECT_LE(gone - lastTurn, TReadoutView::kHold + 40000);
  instrument.Settle();
  EXPECT_FALSE(readout->Shown().IsValid());
}

// Wherever a readout stands, the panel had nothing drawn there: no label, no control, no
// part of a box; and it stands inside the panel, near its knob.
TEST_F(ReadoutTest, EveryKnobsReadoutStandsOnBarePanelNearItsKnob) {
  TReadoutView* readout = instrument.Panel()->Readout();
  instrument.Settle();
  const BRect panel = instrument.Panel()->Bounds();
  const std::vector<rgb_color> bare = Pixels(panel);
  auto bareAt = [&](float x, float y) {
    return bare[size_t(y) * size_t(panel.Width() + 1) + size_t(x)];
  };
  const struct {
    const char* knob;
    BPoint where;
  } knobs[] = {
      {"A0", StepKnob(1, 0)},   {"A15", StepKnob(1, 15)}, {"B7", StepKnob(2, 7)},
      {"C0", StepKnob(3, 0)},   {"C15", StepKnob(3, 15)}, {"tempo", kTempoKnob},
      {"selector", kSelector},  {"Ctrl A", BPoint(20, 130)}, {"Ctrl B", BPoint(60, 130)},
      {"duty", BPoint(100, 130)},
  };
  // Simulated time stands still while this thread looks, so no readout goes before it is
  // looked at.
  HeadlessInstrument::VirtualTime()->Attach();
  struct Detach {
    ~Detach() { HeadlessInstrument::VirtualTime()->Detach(); }
  } detach;
  for (const auto& k : knobs) {
    instrument.Display().Wheel(instrument.Window(), k.where, 1);
    instrument.Settle();
    const BRect frame = readout->Shown();
    ASSERT_TRUE(frame.IsValid()) << k.knob;
    EXPECT_TRUE(panel.InsetByCopy(1, 1).Contains(frame)) << k.knob;
    int covered = 0;
    for (float y = frame.top; y <= frame.bottom; y++)
      for (float x = frame.left; x <= frame.right; x++)
        if (!SameRGB(bareAt(x, y), kPanelGrey)) covered++;
    EXPECT_EQ(covered, 0) << k.knob << "'s readout covers drawn pixels";
    const float gap = std::max({frame.left - k.where.x, k.where.x - frame.right,
                                frame.top - k.where.y, k.where.y - frame.bottom});
    EXPECT_LE(gap, 50) << k.knob << "'s readout stands " << gap << " px from its centre";
  }
}

// While the clock follows a JACK transport its tempo is the transport's: the readout shows
// it when it changes, and a turn of the tempo knob shows it too, until following ends.
TEST_F(ReadoutTest, AFollowedTransportsTempoTakesTheTempoKnobsReadout) {
  TReadoutView* readout = instrument.Panel()->Readout();
  // Simulated time stands still while this thread works, so no readout goes before it is
  // looked at.
  VirtualTimeSource* time = HeadlessInstrument::VirtualTime();
  time->Attach();
  BMessage followed(MSG_TRANSPORT_TEMPO);
  followed.AddInt64(FIELD_DATA, 97'500'000);
  instrument.PostToPanel(followed);
  instrument.Settle();
  EXPECT_STREQ(readout->Text(), "97.5 BPM \xc2\xb7 154 ms");
  const BRect frame = readout->Shown();
  EXPECT_TRUE(frame.IsValid());
  const float gap = std::max({frame.left - kTempoKnob.x, kTempoKnob.x - frame.right,
                              frame.top - kTempoKnob.y, kTempoKnob.y - frame.bottom});
  EXPECT_LE(gap, 50) << "beside the tempo knob";
  Wheel(kTempoKnob, -1);
  EXPECT_STREQ(readout->Text(), "97.5 BPM \xc2\xb7 154 ms");

  BMessage ended(MSG_TRANSPORT_TEMPO);
  ended.AddInt64(FIELD_DATA, 0);
  instrument.PostToPanel(ended);
  Wheel(kTempoKnob, -1);
  EXPECT_EQ(readout->Text(), TReadoutText::Tempo(34));  // two notches up from 32
  time->Detach();
}

}  // namespace
