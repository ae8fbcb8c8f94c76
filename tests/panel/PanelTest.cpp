// The front panel, headless: what its attach sends, how it is laid out, how its lamps
// answer the clock and the step lamps, and what its menus hold and send.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codes/MessageCodes.h"
#include "codes/Grid.h"
#include "codes/Reverb.h"
#include "instrument/TInstrumentState.h"
#include "controls/TLamp.h"
#include "controls/TSelectnob.h"
#include "controls/TVolumenob.h"
#include "platform/interface/Box.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuField.h"
#include "platform/interface/MenuItem.h"
#include "tests/panel/HeadlessInstrument.h"
#include "tests/panel/PanelPoints.h"
#include "tests/panel/PanelReading.h"
#include "tests/panel/StandIns.h"
#include "tests/support/CodeText.h"

namespace {

using Entries = std::vector<MessageRecorder::Entry>;

struct Expected {
  uint32 what;
  int32 data;  // "data", or kNone when the message has no value
};
constexpr int32 kNone = -1000;

// The messages with these codes, as "code data" lines, for readable comparisons.
std::vector<std::string> Lines(const Entries& entries) {
  std::vector<std::string> lines;
  for (const MessageRecorder::Entry& entry : entries) {
    std::string line = CodeText(entry.message.what);
    const BMessage& m = entry.message;
    if (m.HasField(FIELD_ROW, B_INT16_TYPE)) line += " CH " + std::to_string(m.FindInt16(FIELD_ROW));
    if (m.HasField(FIELD_STEP, B_INT16_TYPE)) line += " No. " + std::to_string(m.FindInt16(FIELD_STEP));
    if (m.HasField(FIELD_DATA, B_INT32_TYPE)) line += " data " + std::to_string(m.FindInt32(FIELD_DATA));
    if (m.HasField(FIELD_DATA, B_INT16_TYPE)) line += " data16 " + std::to_string(m.FindInt16(FIELD_DATA));
    if (m.HasField(FIELD_INST, B_INT16_TYPE)) line += " inst " + std::to_string(m.FindInt16(FIELD_INST));
    if (m.HasField(FIELD_REVERB, B_INT16_TYPE)) line += " Reverb " + std::to_string(m.FindInt16(FIELD_REVERB));
    if (m.HasField(FIELD_TEAM, B_INT32_TYPE)) line += " team " + std::to_string(m.FindInt32(FIELD_TEAM));
    if (m.HasField(FIELD_NAME, B_STRING_TYPE)) line += std::string(" name ") + m.FindString(FIELD_NAME);
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> LinesAfter(const MessageRecorder& log, size_t before) {
  Entries entries = log.Entries();
  entries.erase(entries.begin(), entries.begin() + std::min(before, entries.size()));
  return Lines(entries);
}

class PanelTest : public ::testing::Test {
protected:
  PanelTest() : standIns(), instrument(HeadlessInstrument::Options{false, false}) {}

  // Lamp states, read while the window is idle.
  std::vector<int32> StepLamps() {
    instrument.Settle();
    std::vector<int32> states;
    for (int step = 0; step < 16; step++) states.push_back(instrument.Panel()->StepLamp(step)->State());
    return states;
  }

  BMenuField* Field(const char* name) {
    return dynamic_cast<BMenuField*>(instrument.Window()->FindView(name));
  }

  StandIns standIns;
  HeadlessInstrument instrument;
};

// The instrument starts its loopers itself: the clock with its first tick, the output with
// the control knobs' values. The panel, attached, only subscribes: it sends no command, and
// shows what the instrument holds.
TEST_F(PanelTest, TheAttachSendsNoCommandAndThePanelShowsTheStartingInstrument) {
  ASSERT_TRUE(instrument.clockLog.WaitForCount(MSG_TICK, 1));
  ASSERT_TRUE(instrument.WaitReady());

  EXPECT_EQ(Lines(instrument.clockLog.Entries()), std::vector<std::string>{"str0"});
  EXPECT_EQ(Lines(instrument.outputLog.Entries()),
            (std::vector<std::string>{"ctra CH 1 data 64", "ctrb CH 2 data 64"}));
  std::vector<uint32> handled;
  for (const MessageRecorder::Entry& entry : instrument.instrumentLog.Entries())
    if (entry.message.what != FourCC("sttl")) handled.push_back(entry.message.what);
  EXPECT_EQ(handled, (std::vector<uint32>{MSG_SUBSCRIBE, MSG_SUBSCRIBE}));

  OrloView* panel = instrument.Panel();
  std::vector<int32> lamps(16, 0);
  lamps[15] = 2;
  EXPECT_EQ(StepLamps(), lamps);
  EXPECT_EQ(panel->ClockLamp()->State(), 0);
  EXPECT_EQ(panel->LitStep(), 0);
  EXPECT_EQ(panel->MarkedStep(), 15);
  EXPECT_EQ(panel->TempoKnob()->Value(), 32);
  EXPECT_EQ(panel->ModeKnob()->Value(), 2);
  EXPECT_EQ(panel->DutyKnob()->Value(), 64);
  EXPECT_EQ(panel->ControlKnob(kRowA)->Value(), 64);
  EXPECT_EQ(panel->ControlKnob(kRowB)->Value(), 64);
  for (int row = kRowA; row <= kRowC; row++)
    for (int step = 0; step < 16; step++) EXPECT_EQ(panel->StepKnob(row, step)->Value(), -1);
}

TEST_F(PanelTest, LayoutPlacesColumnsBoxesAndFields) {
  instrument.Settle();
  OrloView* panel = instrument.Panel();
  EXPECT_EQ(panel->Bounds(), BRect(0, 0, 635, 250));
  EXPECT_EQ(panel->StepLamp(0)->Frame(), BRect(139, 5, 159, 25));
  EXPECT_EQ(panel->StepLamp(15)->Frame(), BRect(604, 5, 624, 25));
  EXPECT_EQ(panel->StepKnob(kRowA, 15)->Frame(), BRect(605, 40, 625, 60));
  EXPECT_EQ(panel->StepKnob(kRowB, 15)->Frame(), BRect(605, 75, 625, 95));
  EXPECT_EQ(panel->StepKnob(kRowC, 15)->Frame(), BRect(605, 110, 625, 130));

  BBox* outputBox = dynamic_cast<BBox*>(instrument.Window()->FindView("Output"));
  ASSERT_NE(outputBox, nullptr);
  EXPECT_EQ(outputBox->Frame().LeftTop(), BPoint(5, 160));
  const char* rows[] = {"A", "B", "C"};
  for (int i = 0; i < 3; i++) {
    BMenuField* field = Field(rows[i]);
    ASSERT_NE(field, nullptr) << rows[i];
    EXPECT_EQ(field->Parent(), outputBox);
    EXPECT_EQ(field->Frame().LeftTop(), BPoint(5, 15 + 22 * i)) << rows[i];
    EXPECT_EQ(field->Divider(), 15);
  }
  BBox* midiBox = dynamic_cast<BBox*>(instrument.Window()->FindView("midi connection"));
  ASSERT_NE(midiBox, nullptr);
  EXPECT_STREQ(midiBox->Label(), "Midi Connection");

  struct Marked {
    const char* field;
    const char* item;
  };
  for (Marked m : {Marked{"A", "B_SQUARE_WAVE"}, Marked{"B", "B_SAWTOOTH_WAVE"},
                   Marked{"C", "B_STEEL_DRUMS"}, Marked{"midiout", "none"},
                   Marked{"Ctrl A", "Pitchbend"}, Marked{"Ctrl B", "Pitchbend"},
                   Marked{"Reverb", "Ballroom"}, Marked{"Start Trigger", "off"},
                   Marked{"End Trigger", "off"}, Marked{"Clock Out", "off"}}) {
    BMenuField* field = Field(m.field);
    ASSERT_NE(field, nullptr) << m.field;
    ASSERT_NE(field->Menu()->FindMarked(), nullptr) << m.field;
    EXPECT_STREQ(field->Menu()->FindMarked()->Label(), m.item) << m.field;
    EXPECT_STREQ(field->MenuLabel(), m.item) << m.field;
  }
}

// The lamps as the clock and the step lamps drive them: a table of message sequences and
// the lamp states after each.
TEST_F(PanelTest, StepLampsFollowTheClockAndTheMark) {
  struct Event {
    uint32 what;
    int16 step;  // -1: no "No." field
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<std::pair<int, int32>> lamps;  // lamp, state
    int32 markstep;
  };
  const std::vector<Case> cases = {
      {"lpon 0 after attach", {{MSG_LAMP_ON, 0}}, {{0, 1}, {15, 2}}, 15},
      {"then loff", {{MSG_LAMP_ON, 0}, {MSG_LAMP_OFF, -1}}, {{0, 0}, {15, 2}}, 15},
      {"lpon of the marked step", {{MSG_LAMP_ON, 15}}, {{15, 1}}, 15},
      {"loff gives the mark back", {{MSG_LAMP_ON, 15}, {MSG_LAMP_OFF, -1}}, {{15, 2}}, 15},
      {"mark 5", {{MSG_LAMP, 5}}, {{15, 0}, {5, 2}}, 5},
      {"lpon moves off a marked step",
       {{MSG_LAMP, 3}, {MSG_LAMP_ON, 3}, {MSG_LAMP_ON, 4}}, {{3, 2}, {4, 1}}, 3},
      {"mark the playing lamp", {{MSG_LAMP_ON, 7}, {MSG_LAMP, 7}, {MSG_LAMP_OFF, -1}},
       {{7, 2}, {15, 0}}, 7},
      {"mark away from the playing lamp", {{MSG_LAMP, 7}, {MSG_LAMP_ON, 7}, {MSG_LAMP, 2}},
       {{7, 0}, {2, 2}}, 2},
      {"out-of-range steps are ignored", {{MSG_LAMP_ON, 16}, {MSG_LAMP, -3}, {MSG_LAMP_ON, 300}},
       {{0, 0}, {15, 2}}, 15},
  };

  OrloView* panel = instrument.Panel();
  int32 marksSent = 0;
  for (const Case& c : cases) {
    // Back to the state right after the attach.
    BMessage reset(MSG_LAMP);
    reset.AddInt16(FIELD_STEP, 15);
    instrument.PostToPanel(reset);
    instrument.PostToPanel(BMessage(MSG_LAMP_OFF));
    BMessage first(MSG_LAMP_ON);
    first.AddInt16(FIELD_STEP, 0);
    instrument.PostToPanel(first);
    instrument.PostToPanel(BMessage(MSG_LAMP_OFF));
    ASSERT_TRUE(instrument.clockLog.WaitForCount(MSG_LAMP, ++marksSent));
    size_t before = instrument.clockLog.Entries().size();

    std::vector<std::string> marks;
    for (const Event& e : c.events) {
      BMessage message(e.what);
      if (e.step != -1) message.AddInt16(FIELD_STEP, e.step);
      instrument.PostToPanel(message);
      if (e.what == MSG_LAMP && e.step >= 0 && e.step < 16) {
        marks.push_back("lamp No. " + std::to_string(e.step));
        marksSent++;
      }
    }
    std::vector<int32> states = StepLamps();
    for (auto [lamp, state] : c.lamps) EXPECT_EQ(states[lamp], state) << c.name << ", lamp " << lamp;
    EXPECT_EQ(panel->MarkedStep(), c.markstep) << c.name;
    // The clock handles the marks on its own thread.
    instrument.clockLog.WaitUntil(
        [&](const Entries& e) { return e.size() >= before + marks.size(); });
    EXPECT_EQ(LinesAfter(instrument.clockLog, before), marks) << c.name;
  }
}

TEST_F(PanelTest, ClockLampBlinksAndTheInstrumentResendsTheTempoWhenAsked) {
  OrloView* panel = instrument.Panel();
  instrument.PostToPanel(BMessage(MSG_PULSE));
  EXPECT_EQ(panel->ClockLamp()->State(), 1);
  instrument.PostToPanel(BMessage(MSG_HALF));
  EXPECT_EQ(panel->ClockLamp()->State(), 0);

  // The clock asks when it stops following another copy: the tempo knob's value again.
  ASSERT_TRUE(instrument.clockLog.WaitForCount(MSG_TICK, 1));
  size_t before = instrument.clockLog.Entries().size();
  instrument.Post(BMessage(MSG_SET_VALUE));
  ASSERT_TRUE(instrument.clockLog.WaitForCount(MSG_TEMPO, 1));
  EXPECT_EQ(LinesAfter(instrument.clockLog, before), std::vector<std::string>{"temp data 32"});

  // Codes the panel does not know change nothing.
  instrument.PostToPanel(BMessage(FourCC("zzzz")));
  EXPECT_EQ(panel->ClockLamp()->State(), 0);
}

TEST_F(PanelTest, RowMenusHoldTheirModesAndPrograms) {
  std::vector<std::string> row1 = instrument.ChooseFromMenu(PanelPoints::RowMenu(1), nullptr);
  ASSERT_EQ(row1.size(), 5u + 128u);
  EXPECT_EQ(std::vector<std::string>(row1.begin(), row1.begin() + 6),
            (std::vector<std::string>{"off", "midiout", "-", "Percussion", "-",
                                      "B_ACOUSTIC_GRAND"}));
  EXPECT_EQ(row1[5 + 125], "B_HELICOPTER");
  EXPECT_EQ(row1.back(), "B_GUNSHOT");

  std::vector<std::string> row3 = instrument.ChooseFromMenu(PanelPoints::RowMenu(3), nullptr);
  ASSERT_EQ(row3.size(), 10u + 128u);
  EXPECT_EQ(std::vector<std::string>(row3.begin(), row3.begin() + 11),
            (std::vector<std::string>{"off", "midiout", "-", "Velosity of A", "Velosity of B",
                                      "Velosity of A,B", "Clock", "-", "Percussion", "-",
                                      "B_ACOUSTIC_GRAND"}));
  // A dismissed menu sends nothing and keeps its mark.
  EXPECT_STREQ(Field("C")->MenuLabel(), "B_STEEL_DRUMS");
}

// Every menu's choice reaches the looper it is for, through the window.
TEST_F(PanelTest, MenuChoicesReachTheirLoopers) {
  ASSERT_TRUE(instrument.WaitReady());
  ASSERT_TRUE(instrument.clockLog.WaitForCount(MSG_TICK, 1));
  struct Case {
    BPoint where;
    const char* item;
    const char* field;
    bool toClock;
    const char* line;
  };
  const Case cases[] = {
      {PanelPoints::RowMenu(2), "off", "B", false, "inst CH 2 inst 128"},
      {PanelPoints::RowMenu(3), "Clock", "C", false, "inst CH 3 inst -7"},
      {PanelPoints::RowMenu(1), "Percussion", "A", false, "inst CH 1 inst -10"},
      {PanelPoints::RowMenu(1), "B_HELICOPTER", "A", false, "inst CH 1 inst 125"},
      {PanelPoints::RowMenu(2), "midiout", "B", false, "inst CH 2 inst -127"},
      {PanelPoints::kCtrlAMenu, "Velosity", "Ctrl A", false, "ctrl CH 1 data16 1"},
      {PanelPoints::kCtrlBMenu, "None", "Ctrl B", false, "ctrl CH 2 data16 3"},
      {PanelPoints::kReverbMenu, "Cavern", "Reverb", false, "rvrb Reverb 5"},
      {PanelPoints::kMidiOutMenu, "none", "midiout", false, "mout name none"},
      {PanelPoints::kStartTriggerMenu, "off", "Start Trigger", true, "strg team 0"},
      {PanelPoints::kEndTriggerMenu, "off", "End Trigger", true, "etrg team 0"},
      {PanelPoints::kClockOutMenu, "off", "Clock Out", true, "ctrg team 0"},
  };
  for (const Case& c : cases) {
    MessageRecorder& log = c.toClock ? instrument.clockLog : instrument.outputLog;
    MessageRecorder& other = c.toClock ? instrument.outputLog : instrument.clockLog;
    size_t before = log.Entries().size();
    size_t otherBefore = other.Entries().size();
    instrument.ChooseFromMenu(c.where, c.item);
    ASSERT_TRUE(log.WaitUntil([&](const Entries& e) { return e.size() > before; })) << c.item;
    EXPECT_EQ(LinesAfter(log, before), std::vector<std::string>{c.line}) << c.item;
    EXPECT_STREQ(Field(c.field)->MenuLabel(), c.item);
    instrument.Settle();
    for (const std::string& line : LinesAfter(other, otherBefore))
      EXPECT_TRUE(line.rfind("str0", 0) == 0 || line.rfind("tem2", 0) == 0)
          << c.item << " also reached the other looper: " << line;
  }
}

// The buttons' messages go to the window, which passes them to the clock alone.
TEST_F(PanelTest, ButtonsReachTheClockThroughTheWindow) {
  ASSERT_TRUE(instrument.clockLog.WaitForCount(MSG_TICK, 1));
  ASSERT_TRUE(instrument.WaitReady());
  size_t before = instrument.clockLog.Entries().size();
  size_t outputBefore = instrument.outputLog.Entries().size();
  instrument.Click(PanelPoints::kStartStop);
  instrument.Click(PanelPoints::kStepButton);
  ASSERT_TRUE(instrument.clockLog.WaitForCount(MSG_BUTTON_UP, 1));
  EXPECT_EQ(LinesAfter(instrument.clockLog, before),
            (std::vector<std::string>{"strt", "shot", "btup"}));
  // The output hears of the run only from the clock ("strt" there means a run started);
  // the buttons' own messages never reach it.
  for (const std::string& line : LinesAfter(instrument.outputLog, outputBefore))
    EXPECT_TRUE(line == "strt" || line.rfind("non0", 0) == 0) << line;
}

// The instrument's whole state can reach the panel after the musician changed a control and
// before the instrument applied that change: taken before it, or on its way while the
// command still waited in the window's queue. The controls go on showing the musician's
// values, which the instrument applies next. A state that holds the panel's commands shows
// as it is.
TEST_F(PanelTest, AWholeStateOlderThanThePanelsOwnCommandsLeavesThemShown) {
  ASSERT_TRUE(instrument.WaitReady());
  OrloView* panel = instrument.Panel();
  auto state = [](int64 applied, int32 reverb) {
    TInstrumentState held;
    held.pattern.reverb = reverb;
    BMessage message(MSG_INSTRUMENT_STATE);
    held.AddTo(&message);
    message.AddInt64(FIELD_APPLIED, applied);
    return message;
  };
  // The musician's hand, and at once the state the instrument started with: whichever the
  // window takes first, the state is older than the commands.
  instrument.Display().ScriptMenuChoice("Cavern");
  instrument.Display().MouseDown(instrument.Window(), PanelPoints::kReverbMenu);
  instrument.Display().MouseUp(instrument.Window(), PanelPoints::kReverbMenu);
  instrument.Display().Wheel(instrument.Window(), PanelPoints::StepKnob(kRowA, 2), -1);
  const BMessage older = state(0, kReverbBallroom);
  instrument.Window()->PostMessage(&older, panel);
  ASSERT_TRUE(instrument.outputLog.WaitForCount(MSG_MOUSE_UP, 1));
  instrument.Settle();
  EXPECT_STREQ(Field("Reverb")->MenuLabel(), "Cavern");
  EXPECT_EQ(panel->StepKnob(kRowA, 2)->Value(), 0);
  EXPECT_TRUE(ShownPattern(panel) == instrument.Instrument()->State().pattern);
  EXPECT_EQ(instrument.Instrument()->State().pattern.reverb, kReverbCavern);

  const BMessage newer = state(1000, kReverbGarage);
  instrument.PostToPanel(newer);
  EXPECT_STREQ(Field("Reverb")->MenuLabel(), "Garage");
  EXPECT_EQ(panel->StepKnob(kRowA, 2)->Value(), -1);
}

// Pixels of a window area, row by row.
std::vector<rgb_color> AreaPixels(HeadlessInstrument& instrument, BRect area) {
  std::vector<rgb_color> pixels;
  for (float y = area.top; y <= area.bottom; y++)
    for (float x = area.left; x <= area.right; x++)
      pixels.push_back(instrument.Display().Pixel(instrument.Window(), BPoint(x, y)));
  return pixels;
}

bool SamePixels(const std::vector<rgb_color>& a, const std::vector<rgb_color>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i].red != b[i].red || a[i].green != b[i].green || a[i].blue != b[i].blue) return false;
  return true;
}

// A lamp taken through every state and put out again, and a knob turned and turned back,
// look exactly like their neighbours that never changed: each redraw starts from the
// panel's grey, so no rim of an earlier colour stays.
TEST_F(PanelTest, RedrawnLampsAndKnobsLookExactlyLikeUntouchedOnes) {
  OrloView* panel = instrument.Panel();
  instrument.Settle();
  auto lampArea = [&](int k) { return panel->StepLamp(k)->Frame(); };
  const std::vector<rgb_color> untouched = AreaPixels(instrument, lampArea(13));

  auto post = [&](uint32 what, int16 step) {
    BMessage message(what);
    if (step >= 0) message.AddInt16(FIELD_STEP, step);
    instrument.PostToPanel(message);
  };
  // Lamp 15, marked from the start: lit as the running step, marked again, then dark
  // when the mark moves to lamp 5; lamp 14 lit and put out, marked and left.
  post(MSG_LAMP_ON, 15);
  post(MSG_LAMP_OFF, -1);
  post(MSG_LAMP, 14);
  post(MSG_LAMP_ON, 14);
  post(MSG_LAMP_OFF, -1);
  post(MSG_LAMP, 5);
  instrument.Settle();
  ASSERT_EQ(panel->StepLamp(15)->State(), 0);
  ASSERT_EQ(panel->StepLamp(14)->State(), 0);
  EXPECT_TRUE(SamePixels(AreaPixels(instrument, lampArea(15)), untouched)) << "lamp 15";
  EXPECT_TRUE(SamePixels(AreaPixels(instrument, lampArea(14)), untouched)) << "lamp 14";

  // A step knob turned up and back to its stop, by the wheel.
  const BRect knob = panel->StepKnob(kRowA, 15)->Frame();
  const std::vector<rgb_color> fresh = AreaPixels(instrument, panel->StepKnob(kRowA, 14)->Frame());
  for (float notches : {-40.0f, 40.0f}) {
    instrument.Display().Wheel(instrument.Window(), PanelPoints::StepKnob(1, 15), notches);
    instrument.Settle();
  }
  ASSERT_EQ(panel->StepKnob(kRowA, 15)->Value(), -1);
  EXPECT_TRUE(SamePixels(AreaPixels(instrument, knob), fresh)) << "knob A15";
}

// While a run goes the Start/Stop button's face is lit; when the run ends it looks as it
// did before.
TEST_F(PanelTest, StartStopButtonIsLitWhileARunGoes) {
  OrloView* panel = instrument.Panel();
  const BRect button(10, 20, 35, 45);
  instrument.Settle();
  const std::vector<rgb_color> idle = AreaPixels(instrument, button);
  EXPECT_FALSE(panel->ShowsRun());

  // The clock starts the run on the press and tells the output, which tells the panel.
  instrument.Click(PanelPoints::kStartStop);
  ASSERT_TRUE(instrument.outputLog.WaitForCount(MSG_START, 1));
  // The window's thread sets the button; this thread watches what the window shows (under
  // the display's lock) and reads the button only once the screen shows it lit.
  auto lit = [&] {
    return instrument.Display().Pixel(instrument.Window(), BPoint(22, 32)).red >= 170;
  };
  for (int i = 0; i < 1000 && !lit(); i++) instrument.Settle();
  EXPECT_TRUE(panel->ShowsRun());
  const rgb_color light = instrument.Display().Pixel(instrument.Window(), BPoint(22, 32));
  EXPECT_GE(light.red, 170);
  EXPECT_LE(light.green, 10);

  // The end of the run, as the clock tells the output.
  BMessage stop(MSG_STOP);
  instrument.Output()->PostMessage(&stop);
  ASSERT_TRUE(instrument.outputLog.WaitForCount(MSG_STOP, 1));
  for (int i = 0; i < 1000 && !SamePixels(AreaPixels(instrument, button), idle); i++)
    instrument.Settle();
  EXPECT_TRUE(SamePixels(AreaPixels(instrument, button), idle));
  EXPECT_FALSE(panel->ShowsRun());
}

}  // namespace
