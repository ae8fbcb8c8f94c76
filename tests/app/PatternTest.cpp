// Pattern files in the whole instrument (headless, on simulated time): a pattern opened,
// saved from the panel and opened again in a fresh instrument reaches the clock and the
// output as the controls send it and plays its notes; bad files change nothing and say why
// in one line; unsaved changes show on the panel and are asked about once on closing and
// before another pattern opens; a name typed without its ending replaces no file unasked.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "codes/MessageCodes.h"
#include "app/TPattern.h"
#include "app/TPatternFile.h"
#include "codes/RowMode.h"
#include "panel/TFileLabel.h"
#include "platform/kernel/PrintableText.h"
#include "tests/panel/HeadlessInstrument.h"
#include "tests/panel/PanelReading.h"
#include "tests/panel/PanelPoints.h"
#include "tests/panel/StandIns.h"

namespace {

using namespace PanelPoints;

class TempDir {
public:
  TempDir() {
    char dir[] = "/tmp/orlo-pattern-test-XXXXXX";
    if (mkdtemp(dir) != nullptr) fPath = dir;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(fPath, ignored);
  }
  std::string File(const char* name) const { return fPath + "/" + name; }
  const std::string& Path() const { return fPath; }

private:
  std::string fPath;
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces what the file held. The stream closes on return, so whoever opens the file next finds
// the whole text.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// The instrument ready for input: the panel shows its state.
void WaitReady(HeadlessInstrument& instrument) { ASSERT_TRUE(instrument.WaitReady()); }

// Ctrl+O choosing `path`; waits until the window has handled it.
void OpenWithKeys(HeadlessInstrument& instrument, const std::string& path) {
  // The choice is scripted before the key is sent, so that it is waiting when the chooser asks for
  // it.
  instrument.Display().ScriptFileChoice(path.c_str());
  instrument.Display().CommandKey(instrument.Window(), 'o');
  instrument.Settle();
}

// The last value the log shows for `what` from row/step (-2: none).
int32 LastValue(const MessageRecorder& log, uint32 what, int32 row = -1, int32 step = -1) {
  // Each matching entry overwrites the one before, which leaves the latest. The start value is -2
  // because -1 is a real value, a silent step for instance. Rows in the messages count from 1, and
  // a negative row or step matches any.
  int32 value = -2;
  for (const MessageRecorder::Entry& entry : log.Only(what)) {
    const BMessage& m = entry.message;
    if (row >= 0 && m.FindInt16(FIELD_ROW) != row) continue;
    if (step >= 0 && m.FindInt16(FIELD_STEP) != step) continue;
    // The value sits in a different field, or in a different width, depending on the message. A
    // lamp message carries its step as the value itself, so asking for MSG_LAMP without a step
    // gives the step that is lit.
    if (what == MSG_INSTRUMENT) value = m.FindInt16(FIELD_INST);
    else if (what == MSG_CONTROL_ROLE) value = m.FindInt16(FIELD_DATA);
    else if (what == MSG_REVERB) value = m.FindInt16(FIELD_REVERB);
    else if (what == MSG_LAMP) value = m.FindInt16(FIELD_STEP);
    else value = m.FindInt32(FIELD_DATA);
  }
  return value;
}

// The function edits a default pattern, so whatever a case does not set is tested at its default.
struct RoundTripCase {
  const char* name;
  std::function<void(TPattern&)> set;
};

TPattern Made(const RoundTripCase& c) {
  TPattern pattern;
  c.set(pattern);
  return pattern;
}

const RoundTripCase kRoundTrips[] = {
    {"extremes, Repeat, all sixteen steps",
     [](TPattern& p) {
       for (int row = kRowA; row <= kRowC; row++) {
         const int r = row - kRowA;
         for (int step = 0; step < 16; step++)
           p.Step(row, step) = (step + r) % 3 == 0 ? -1 : (step % 2 ? 127 : 10 * r + step);
       }
       p.Step(kRowA, 0) = 127;
       p.RowMode(kRowA) = 0;
       p.RowMode(kRowB) = 127;
       p.RowMode(kRowC) = kModePercussion;
       p.tempo = 127;
       p.duty = -1;
       p.ControlValue(kRowA) = -1;
       p.ControlValue(kRowB) = 127;
       p.ControlRole(kRowA) = 1;
       p.ControlRole(kRowB) = 3;
       p.reverb = 6;
       p.sync = SYNC_MIDI_CLOCK;
     }},
    {"Step mode, row A to midiout, row C velocity of A and B",
     [](TPattern& p) {
       for (int step = 0; step < 16; step++) {
         p.Step(kRowA, step) = 40 + step;
         p.Step(kRowB, step) = 0;
         p.Step(kRowC, step) = 100 - step;
       }
       p.RowMode(kRowA) = kModeMidiOut;
       p.RowMode(kRowB) = kModeOff;
       p.RowMode(kRowC) = kModeVelocityAB;
       p.playMode = 0;
       p.lastStep = 2;
       p.reverb = 1;
     }},
    {"Single, a short last step, row C the clock",
     [](TPattern& p) {
       for (int step = 0; step < 16; step++) p.Step(kRowA, step) = 60 + step;
       p.RowMode(kRowC) = kModeClock;
       for (int step = 0; step < 16; step++) p.Step(kRowC, step) = 0;
       p.playMode = 1;
       p.lastStep = 3;
       p.tempo = 0;
       p.duty = 100;
     }},
};

// The directory belongs to the fixture, so it outlives the instruments, which are local to the
// test bodies.
class PatternTest : public ::testing::Test {
protected:
  TempDir dir;
};

TEST_F(PatternTest, SavedPanelsOpenInAFreshInstrumentAsTheControlsSendThem) {
  for (const RoundTripCase& c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    const TPattern pattern = Made(c);
    const std::string given = dir.File("given.orlo");
    const std::string saved = dir.File("saved");  // the name typed in the chooser
    std::string error;
    ASSERT_TRUE(TPatternFile::Write(given, pattern, &error)) << error;
    std::filesystem::remove(saved + ".orlo");

    // Opened and saved by the panel under a new name: the first Ctrl+S asks for one.
    {
      StandIns standIns;
      HeadlessInstrument first(HeadlessInstrument::Options{true, true});
      WaitReady(first);
      OpenWithKeys(first, given);
      ASSERT_TRUE(first.Display().Alerts().empty()) << first.Display().Alerts().back();
      first.Display().ScriptFileChoice(saved.c_str());
      first.Display().CommandKey(first.Window(), 's', B_SHIFT_KEY);
      first.Settle();
      EXPECT_EQ(first.Panel()->FileLabel()->Text(), "File: saved.orlo");
    }

    // The fresh instrument opens it: every value reaches the clock and the output.
    StandIns standIns;
    HeadlessInstrument second(HeadlessInstrument::Options{true, true});
    WaitReady(second);
    second.outputLog.Clear();
    second.clockLog.Clear();
    standIns.Log().Clear();
    OpenWithKeys(second, saved + ".orlo");
    ASSERT_TRUE(second.Display().Alerts().empty()) << second.Display().Alerts().back();
    ASSERT_TRUE(second.outputLog.WaitForCount(MSG_PATTERN_END, 1));
    ASSERT_TRUE(second.clockLog.WaitForCount(MSG_LAMP, 1));

    for (int row = 1; row <= 3; row++) {
      for (int step = 0; step < 16; step++)
        EXPECT_EQ(LastValue(second.outputLog, MSG_VOLUME, row, step),
                  pattern.Step(row, step))
            << "row " << row << " step " << step;
      EXPECT_EQ(LastValue(second.outputLog, MSG_INSTRUMENT, row), pattern.RowMode(row));
    }
    EXPECT_EQ(LastValue(second.outputLog, MSG_CONTROL_A), pattern.ControlValue(kRowA));
    EXPECT_EQ(LastValue(second.outputLog, MSG_CONTROL_B), pattern.ControlValue(kRowB));
    EXPECT_EQ(LastValue(second.outputLog, MSG_CONTROL_ROLE, 1), pattern.ControlRole(kRowA));
    EXPECT_EQ(LastValue(second.outputLog, MSG_CONTROL_ROLE, 2), pattern.ControlRole(kRowB));
    EXPECT_EQ(LastValue(second.outputLog, MSG_REVERB), pattern.reverb);
    EXPECT_EQ(LastValue(second.clockLog, MSG_TEMPO), pattern.tempo);
    EXPECT_EQ(LastValue(second.clockLog, MSG_DUTY), pattern.duty);
    EXPECT_EQ(LastValue(second.clockLog, MSG_SELECT), pattern.playMode);
    EXPECT_EQ(LastValue(second.clockLog, MSG_LAMP), pattern.lastStep);
    EXPECT_EQ(LastValue(second.clockLog, MSG_SYNC), pattern.sync);
    // Setting a pattern is not turning knobs: no preview sounds.
    EXPECT_TRUE(standIns.Only(MidiRecord::kNoteOn).empty());
    EXPECT_TRUE(standIns.Only(MidiRecord::kSprayNoteOn).empty());
    // The instrument holds the pattern, and the controls show it (read while the window
    // is idle).
    EXPECT_TRUE(second.Instrument()->State().pattern == pattern);
    EXPECT_TRUE(ShownPattern(second.Panel()) == pattern);
    EXPECT_EQ(second.Panel()->FileLabel()->Text(), "File: saved.orlo");

    // And it plays.
    if (pattern.playMode == 0) {
      // Step mode: the Step button plays the first step; row C sets row A's velocity.
      second.Display().MouseDown(second.Window(), kStepButton);
      ASSERT_TRUE(standIns.WaitForKind(MidiRecord::kSprayNoteOn, 1));
      second.Display().MouseUp(second.Window(), kStepButton);
      const MidiRecord note = standIns.Only(MidiRecord::kSprayNoteOn)[0];
      EXPECT_EQ(note.channel, 1);
      EXPECT_EQ(note.data1, pattern.Step(kRowA, 0));
      EXPECT_EQ(note.data2, pattern.Step(kRowC, 0));
    } else {
      const int steps = pattern.lastStep + 1;
      second.Click(kStartStop);
      ASSERT_TRUE(standIns.WaitForKind(MidiRecord::kNoteOn, size_t(steps)));
      // Row A's notes of the first pass (silent steps play none; the run may have wrapped).
      std::vector<int32> expected;
      for (int step = 0; step < steps; step++)
        if (pattern.Step(kRowA, step) >= 0) expected.push_back(pattern.Step(kRowA, step));
      std::vector<int32> rowA;
      for (const MidiRecord& r : standIns.Only(MidiRecord::kNoteOn))
        if (r.channel == 1 && rowA.size() < expected.size()) rowA.push_back(r.data1);
      expected.resize(std::min(expected.size(), rowA.size()));
      EXPECT_EQ(rowA, expected);
      if (pattern.RowMode(kRowC) == kModePercussion) {
        bool percussion = false;
        for (const MidiRecord& r : standIns.Only(MidiRecord::kNoteOn)) percussion |= r.channel == 10;
        EXPECT_TRUE(percussion);
      }
      second.Click(kStartStop);
    }
  }
}

// The expected text is only a part of the alert, which also has to name the file.
struct BadFile {
  const char* name;
  std::function<void(TPattern&, std::string&)> make;  // edits the text of a good file
  const char* says;
};

// Replaces the first occurrence of `from` in `text`.
void Replace(std::string& text, const std::string& from, const std::string& to) {
  // If the text to replace is not there, the file stays good and opens without an alert, so the
  // case fails at its alert count instead of passing unnoticed.
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
}

const BadFile kBadFiles[] = {
    {"truncated", [](TPattern&, std::string& t) { t.resize(t.size() / 2); }, "not readable as JSON"},
    {"empty", [](TPattern&, std::string& t) { t.clear(); }, "empty file"},
    {"not JSON", [](TPattern&, std::string& t) { t = "MThd\x01\x02 binary"; }, "not readable as JSON"},
    {"another format", [](TPattern&, std::string& t) { t = "{\"tempo\": 3}"; }, "not an orlo pattern"},
    {"a JSON list", [](TPattern&, std::string& t) { t = "[1, 2]"; }, "not an orlo pattern"},
    {"a newer version",
     [](TPattern&, std::string& t) { Replace(t, "\"version\": 1", "\"version\": 2"); },
     "newer orlo (format version 2"},
    {"tempo out of range",
     [](TPattern&, std::string& t) { Replace(t, "\"tempo\": 32", "\"tempo\": 128"); },
     "tempo 128 is out of range -1..127"},
    {"a step out of range",
     [](TPattern& p, std::string& t) {
       p.Step(kRowB, 3) = 99;
       t = p.ToText();
       Replace(t, "99", "-2");
     },
     "row B step 4 -2 is out of range"},
    {"last step 0", [](TPattern&, std::string& t) { Replace(t, "\"last_step\": 16", "\"last_step\": 0"); },
     "last_step 0 is out of range 1..16"},
    {"a fraction", [](TPattern&, std::string& t) { Replace(t, "\"duty\": 64", "\"duty\": 64.5"); },
     "duty is not a whole number"},
    {"an unknown program",
     [](TPattern&, std::string& t) { Replace(t, "B_SQUARE_WAVE", "B_KAZOO"); },
     "row A plays \"B_KAZOO\", which is not in its menu"},
    {"a row C mode on row A",
     [](TPattern&, std::string& t) { Replace(t, "B_SQUARE_WAVE", "Clock"); },
     "row A plays \"Clock\""},
    {"fifteen steps",
     [](TPattern&, std::string& t) { Replace(t, "[-1, ", "["); },
     "row A steps is not a list of 16 values"},
    {"an unknown sync",
     [](TPattern&, std::string& t) { Replace(t, "\"sync\": \"off\"", "\"sync\": \"sometimes\""); },
     "midi_connection sync \"sometimes\" is not one of its menu's items"},
    {"no reverb", [](TPattern&, std::string& t) { Replace(t, "\"reverb\"", "\"reverb2\""); },
     "missing \"reverb\""},
    // Whole numbers from 2^63 up, which a signed reading turns negative.
    {"a tempo of 2^64 - 1",
     [](TPattern&, std::string& t) { Replace(t, "\"tempo\": 32", "\"tempo\": 18446744073709551615"); },
     "tempo 18446744073709551615 is out of range -1..127"},
    {"a tempo of 2^64 - 2",
     [](TPattern&, std::string& t) { Replace(t, "\"tempo\": 32", "\"tempo\": 18446744073709551614"); },
     "tempo 18446744073709551614 is out of range -1..127"},
    {"a step of 2^63",
     [](TPattern&, std::string& t) { Replace(t, "[-1, ", "[9223372036854775808, "); },
     "row A step 1 9223372036854775808 is out of range -1..127"},
    {"a version of 2^64 - 1",
     [](TPattern&, std::string& t) {
       Replace(t, "\"version\": 1", "\"version\": 18446744073709551615");
     },
     "made by a newer orlo (format version 18446744073709551615, this one reads 1)"},
    // Control characters in values are shown escaped, and nothing cuts the line short.
    {"a terminal's escape sequences in a value",
     [](TPattern&, std::string& t) {
       Replace(t, "\"reverb\": \"", "\"reverb\": \"\\u001b]0;X\\u0007\\u001b[31m");
     },
     "reverb \"\\x1b]0;X\\x07\\x1b[31m"},
    {"a NUL, a quote and a backslash in a value",
     [](TPattern&, std::string& t) {
       Replace(t, "\"sync\": \"off\"", "\"sync\": \"off\\u0000 \\\" \\\\\"");
     },
     "midi_connection sync \"off\\x00 \\\" \\\\\" is not one of its menu's items"},
    {"a C1 control and a DEL in a value",
     [](TPattern&, std::string& t) { Replace(t, "B_SQUARE_WAVE", "B_\\u009b31m\\u007f"); },
     "row A plays \"B_\\xc2\\x9b31m\\x7f\", which is not in its menu"},
    {"a byte that is not UTF-8",
     [](TPattern&, std::string& t) { Replace(t, "\"sync\": \"off\"", "\"sync\": \"off\x9b\""); },
     "not readable as JSON"},
    {"a tempo out of range in a file named \x1b]0;X\x07",
     [](TPattern&, std::string& t) { Replace(t, "\"tempo\": 32", "\"tempo\": 128"); },
     "tempo 128 is out of range -1..127"},
};

// Every byte of a line shown is printable ASCII (these files hold nothing else to show).
bool Printable(const std::string& line) {
  for (unsigned char c : line)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

TEST_F(PatternTest, BadFilesChangeNothingAndSayWhyInOneLine) {
  StandIns standIns;
  HeadlessInstrument instrument(HeadlessInstrument::Options{true, true});
  WaitReady(instrument);
  const TPatternState before = ShownPattern(instrument.Panel());
  const std::string good = TPattern().ToText();
  instrument.outputLog.Clear();
  instrument.clockLog.Clear();

  std::vector<std::pair<std::string, std::string>> cases;  // path, what the line says
  for (const BadFile& bad : kBadFiles) {
    TPattern pattern;
    std::string text = good;
    bad.make(pattern, text);
    const std::string path = dir.File((std::string(bad.name) + ".orlo").c_str());
    WriteText(path, text);
    cases.emplace_back(path, bad.says);
  }
  cases.emplace_back(dir.File("missing.orlo"), "No such file or directory");
  std::filesystem::create_directory(dir.File("folder.orlo"));
  cases.emplace_back(dir.File("folder.orlo"), "not a plain file");
  const std::string locked = dir.File("locked.orlo");
  WriteText(locked, good);
  chmod(locked.c_str(), 0);
  if (geteuid() != 0) cases.emplace_back(locked, "Permission denied");

  for (const auto& [path, says] : cases) {
    SCOPED_TRACE(path);
    const size_t alerts = instrument.Display().Alerts().size();
    OpenWithKeys(instrument, path);
    const std::vector<std::string> shown = instrument.Display().Alerts();
    EXPECT_EQ(shown.size(), alerts + 1);
    if (shown.size() != alerts + 1) continue;
    const std::string& line = shown.back();
    EXPECT_NE(line.find(says), std::string::npos) << PrintableText::Of(line);
    EXPECT_NE(line.find(PrintableText::Of(path)), std::string::npos) << PrintableText::Of(line);
    EXPECT_TRUE(Printable(line)) << PrintableText::Of(line);
  }
  // Nothing reached the clock or the output, and the panel is as it was.
  instrument.Settle();
  EXPECT_EQ(instrument.outputLog.Count(MSG_VOLUME) + instrument.outputLog.Count(MSG_INSTRUMENT) +
                instrument.outputLog.Count(MSG_PATTERN_END),
            0);
  EXPECT_EQ(instrument.clockLog.Count(MSG_TEMPO) + instrument.clockLog.Count(MSG_LAMP), 0);
  EXPECT_TRUE(ShownPattern(instrument.Panel()) == before);
  EXPECT_TRUE(instrument.Instrument()->State().pattern == before);
  EXPECT_EQ(instrument.Panel()->FileLabel()->Text(), "File: untitled");
}

TEST_F(PatternTest, UnsavedChangesShowOnThePanelAndClosingAsksOnce) {
  StandIns standIns;
  HeadlessInstrument instrument(HeadlessInstrument::Options{true, true});
  WaitReady(instrument);
  HeadlessDisplay& display = instrument.Display();
  const std::string path = dir.File("tune.orlo");
  // The display is shared by every instrument of the process: count this test's choosers.
  const size_t choosers = display.FileChoosers().size();

  // The first Ctrl+S asks for a name; a dismissed chooser saves nothing.
  display.ScriptFileChoice(nullptr);
  display.CommandKey(instrument.Window(), 's');
  instrument.Settle();
  EXPECT_EQ(display.FileChoosers().size(), choosers + 1);
  display.ScriptFileChoice(path.c_str());
  display.CommandKey(instrument.Window(), 's');
  instrument.Settle();
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(instrument.Panel()->FileLabel()->Text(), "File: tune.orlo");

  // A knob turned away is a change; turned back, none.
  ASSERT_TRUE(instrument.TurnKnob(StepKnob(1, 2) + BPoint(0, -9), instrument.outputLog, MSG_VOLUME, 63));
  EXPECT_EQ(instrument.Panel()->FileLabel()->Text(), "File: tune.orlo *");
  ASSERT_TRUE(instrument.TurnKnob(StepKnob(1, 2) + BPoint(-7, 7), instrument.outputLog, MSG_VOLUME, -1));
  EXPECT_EQ(instrument.Panel()->FileLabel()->Text(), "File: tune.orlo");
  instrument.ChooseFromMenu(kReverbMenu, "Cavern");
  EXPECT_EQ(instrument.Panel()->FileLabel()->Text(), "File: tune.orlo *");

  // Later saves go to the file without asking.
  display.CommandKey(instrument.Window(), 's');
  instrument.Settle();
  EXPECT_EQ(display.FileChoosers().size(), choosers + 2);
  EXPECT_NE(ReadText(path).find("\"reverb\": \"Cavern\""), std::string::npos);
  EXPECT_EQ(instrument.Panel()->FileLabel()->Text(), "File: tune.orlo");

  // Closing with a change asks once; Cancel keeps the window, Don't Save closes it.
  instrument.ChooseFromMenu(kReverbMenu, "Garage");
  display.ScriptAnswer(0);
  instrument.Window()->PostMessage(B_QUIT_REQUESTED);
  instrument.Settle();
  ASSERT_EQ(display.Questions().size(), 1u);
  EXPECT_NE(display.Questions()[0].find("tune.orlo"), std::string::npos);
  EXPECT_TRUE(instrument.Window()->IsRunning());
  display.ScriptAnswer(1);
  instrument.Close();
  EXPECT_EQ(display.Questions().size(), 2u);
  EXPECT_NE(ReadText(path).find("\"reverb\": \"Cavern\""), std::string::npos);
}

// The chooser asks before it replaces the name typed; a name typed without ".orlo" saves
// to that name with it, and when such a file is there the save asks first. Cancel goes
// back to the chooser and leaves the file as it was.
TEST_F(PatternTest, ANameTypedWithoutItsEndingAsksBeforeReplacingThatFile) {
  StandIns standIns;
  HeadlessInstrument instrument(HeadlessInstrument::Options{true, true});
  WaitReady(instrument);
  HeadlessDisplay& display = instrument.Display();
  const std::string tune = dir.File("tune.orlo");
  const std::string old = TPattern().ToText();
  WriteText(tune, old);
  instrument.ChooseFromMenu(kReverbMenu, "Cavern");
  const size_t questions = display.Questions().size();
  const size_t choosers = display.FileChoosers().size();

  display.ScriptFileChoice(dir.File("tune").c_str());
  display.ScriptAnswer(0);  // Cancel
  display.ScriptFileChoice(nullptr);
  display.CommandKey(instrument.Window(), 's');
  instrument.Settle();
  ASSERT_EQ(display.Questions().size(), questions + 1);
  EXPECT_EQ(display.Questions().back(),
            "A file named tune.orlo already exists in " + dir.Path() + ". Replace it?");
  EXPECT_EQ(display.FileChoosers().size(), choosers + 2);
  EXPECT_EQ(ReadText(tune), old);
  EXPECT_EQ(instrument.Panel()->FileLabel()->Text(), "File: untitled *");

  display.ScriptFileChoice(dir.File("tune").c_str());
  display.ScriptAnswer(1);  // Replace
  display.CommandKey(instrument.Window(), 's', B_SHIFT_KEY);
  instrument.Settle();
  EXPECT_EQ(display.Questions().size(), questions + 2);
  EXPECT_NE(ReadText(tune).find("\"reverb\": \"Cavern\""), std::string::npos);
  EXPECT_EQ(instrument.Panel()->FileLabel()->Text(), "File: tune.orlo");

  // A name typed whole was the chooser's to ask about, and a new name needs no question.
  for (const char* typed : {"tune.orlo", "fresh"}) {
    display.ScriptFileChoice(dir.File(typed).c_str());
    display.CommandKey(instrument.Window(), 's', B_SHIFT_KEY);
    instrument.Settle();
  }
  EXPECT_EQ(display.Questions().size(), questions + 2);
  EXPECT_EQ(instrument.Panel()->FileLabel()->Text(), "File: fresh.orlo");
}

// Ctrl+O with unsaved changes asks as closing does: Save keeps them first (the first save
// asks for a name) and then asks which pattern to open, Don't Save opens without them,
// Cancel does nothing; a save dismissed opens nothing.
TEST_F(PatternTest, OpeningWithUnsavedChangesOffersToSaveThemFirst) {
  StandIns standIns;
  HeadlessInstrument instrument(HeadlessInstrument::Options{true, true});
  WaitReady(instrument);
  HeadlessDisplay& display = instrument.Display();
  const std::string other = dir.File("other.orlo");
  const std::string mine = dir.File("mine.orlo");
  WriteText(other, TPattern().ToText());
  const size_t choosers = display.FileChoosers().size();
  auto label = [&] { return instrument.Panel()->FileLabel()->Text(); };

  instrument.ChooseFromMenu(kReverbMenu, "Cavern");
  display.ScriptAnswer(0);  // Cancel
  display.CommandKey(instrument.Window(), 'o');
  instrument.Settle();
  EXPECT_EQ(display.FileChoosers().size(), choosers);
  EXPECT_EQ(label(), "File: untitled *");
  ASSERT_FALSE(display.Questions().empty());
  EXPECT_EQ(display.Questions().back(), "Save the changes to the pattern before opening another pattern?");

  display.ScriptAnswer(2);  // Save, with the name dismissed
  display.ScriptFileChoice(nullptr);
  display.CommandKey(instrument.Window(), 'o');
  instrument.Settle();
  EXPECT_EQ(display.FileChoosers().size(), choosers + 1);
  EXPECT_EQ(label(), "File: untitled *");

  display.ScriptAnswer(2);  // Save
  display.ScriptFileChoice(dir.File("mine").c_str());
  display.ScriptFileChoice(other.c_str());
  display.CommandKey(instrument.Window(), 'o');
  instrument.Settle();
  const std::vector<std::string> shown = display.FileChoosers();
  ASSERT_EQ(shown.size(), choosers + 3);
  EXPECT_EQ(shown[choosers + 1], "save: Save Pattern");
  EXPECT_EQ(shown[choosers + 2], "open: Open Pattern");
  EXPECT_NE(ReadText(mine).find("\"reverb\": \"Cavern\""), std::string::npos);
  EXPECT_EQ(label(), "File: other.orlo");

  instrument.ChooseFromMenu(kReverbMenu, "Garage");
  display.ScriptAnswer(1);  // Don't Save
  display.ScriptFileChoice(mine.c_str());
  display.CommandKey(instrument.Window(), 'o');
  instrument.Settle();
  EXPECT_EQ(display.Questions().back(), "Save the changes to other.orlo before opening another pattern?");
  EXPECT_EQ(label(), "File: mine.orlo");
  EXPECT_EQ(ReadText(other), TPattern().ToText());
}

// Row C's velocity items read in the panel's spelling and in English; files keep the
// panel's, which README shows.
TEST(PatternTextTest, RowCVelocityReadsInEitherSpellingAndIsWrittenAsThePanelShowsIt) {
  struct Case {
    const char* row;
    const char* plays;
    int32 mode;  // 99: refused
  } cases[] = {
      {"C", "Velosity of A", kModeVelocityA},  {"C", "Velocity of A", kModeVelocityA},
      {"C", "Velosity of B", kModeVelocityB},  {"C", "Velocity of B", kModeVelocityB},
      {"C", "Velosity of A,B", kModeVelocityAB}, {"C", "Velocity of A,B", kModeVelocityAB},
      {"A", "Velocity of A", 99},              {"C", "Velocity of C", 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " " + c.plays);
    TPattern pattern;
    std::string text = pattern.ToText();
    const std::string key = std::string("\"") + c.row + "\": {";
    const size_t row = text.find(key);
    ASSERT_NE(row, std::string::npos);
    const size_t plays = text.find("\"plays\": ", row) + 9;  // its opening quote
    text.replace(plays, text.find('"', plays + 1) - plays + 1, std::string("\"") + c.plays + "\"");
    std::string error;
    const bool read = TPattern::FromText(text, &pattern, &error);
    if (c.mode == 99) {
      EXPECT_FALSE(read);
      EXPECT_NE(error.find(std::string("plays \"") + c.plays + "\", which is not in its menu"),
                std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(pattern.RowMode(kRowC), c.mode);
    const std::string written = pattern.ToText();
    const std::string panel = std::string("Velosity") + (c.plays + 8);
    EXPECT_NE(written.find("\"plays\": \"" + panel + "\""), std::string::npos) << written;
  }
}

}  // namespace
