// The MIDI connection menu lists the system's inputs afresh at every opening.

#include <gtest/gtest.h>

#include "codes/MessageCodes.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuField.h"
#include "tests/panel/HeadlessInstrument.h"
#include "tests/panel/PanelPoints.h"
#include "tests/panel/StandIns.h"

namespace {

class MidiOutMenuTest : public ::testing::Test {
protected:
  MidiOutMenuTest() : instrument(HeadlessInstrument::Options{false, false}) {}
  StandIns standIns;
  HeadlessInstrument instrument;
};

TEST_F(MidiOutMenuTest, ListsInputsAtEachOpeningAndConnectsTheChosenOne) {
  EXPECT_EQ(instrument.ChooseFromMenu(PanelPoints::kMidiOutMenu, nullptr),
            std::vector<std::string>{"none"});

  standIns.Midi().AddConsumer("recorder:in");
  // The id is kept because RemoveConsumer() takes an id, not a name. The inputs around it share
  // one name on purpose: the menu must list both and not merge them.
  int32 gone = standIns.Midi().AddConsumer("looper:midi_in");
  standIns.Midi().AddConsumer("recorder:in");
  const std::vector<std::string> all = {"none", "recorder:in", "looper:midi_in", "recorder:in"};
  EXPECT_EQ(instrument.ChooseFromMenu(PanelPoints::kMidiOutMenu, nullptr), all);
  // A second opening with nothing changed must give the same four labels; items left over from the
  // first would make the list longer.
  EXPECT_EQ(instrument.ChooseFromMenu(PanelPoints::kMidiOutMenu, nullptr), all);

  standIns.Midi().RemoveConsumer(gone);
  instrument.ChooseFromMenu(PanelPoints::kMidiOutMenu, "recorder:in");
  ASSERT_TRUE(instrument.outputLog.WaitForCount(MSG_MIDI_OUT, 1));
  EXPECT_STREQ(instrument.outputLog.Only(MSG_MIDI_OUT)[0].message.FindString(FIELD_NAME),
               "recorder:in");
  // The logged message shows only that the output was told. The connection is a separate step, so
  // its record is awaited before the connections are read.
  ASSERT_TRUE(standIns.WaitForKind(MidiRecord::kConnect, 1));
  // Two inputs carry the chosen label, yet one choice makes one connection.
  EXPECT_EQ(standIns.Midi().Connections(), std::vector<std::string>{"recorder:in"});

  auto* field = dynamic_cast<BMenuField*>(instrument.Window()->FindView("midiout"));
  ASSERT_NE(field, nullptr);
  EXPECT_STREQ(field->MenuLabel(), "recorder:in");
  // Reopened, the inputs are listed anew and none is marked; the field keeps the choice.
  EXPECT_EQ(instrument.ChooseFromMenu(PanelPoints::kMidiOutMenu, nullptr),
            (std::vector<std::string>{"none", "recorder:in", "recorder:in"}));
  EXPECT_EQ(field->Menu()->FindMarked(), nullptr);
  EXPECT_STREQ(field->MenuLabel(), "recorder:in");
}

TEST_F(MidiOutMenuTest, SyncMenuOffersTheWaysToKeepTimeAndTellsTheClock) {
  auto* field = dynamic_cast<BMenuField*>(instrument.Window()->FindView("Sync"));
  ASSERT_NE(field, nullptr);
  EXPECT_STREQ(field->MenuLabel(), "off");
  const std::vector<std::string> choices = {"off", "Send MIDI clock", "Follow JACK transport",
                                            "Lead JACK transport"};
  EXPECT_EQ(instrument.ChooseFromMenu(PanelPoints::kSyncMenu, "Lead JACK transport"), choices);
  EXPECT_EQ(instrument.ChooseFromMenu(PanelPoints::kSyncMenu, "Send MIDI clock"), choices);
  // Both choices are made before either is awaited. The log keeps their order, so entry 0 is the
  // JACK choice and entry 1 the MIDI clock; a message sent while the panel was being attached
  // would shift these indexes.
  ASSERT_TRUE(instrument.clockLog.WaitForCount(MSG_SYNC, 2));
  const auto chosen = instrument.clockLog.Only(MSG_SYNC);
  EXPECT_EQ(chosen[0].message.FindInt32(FIELD_DATA), SYNC_LEAD);
  EXPECT_EQ(chosen[1].message.FindInt32(FIELD_DATA), SYNC_MIDI_CLOCK);
  EXPECT_STREQ(field->MenuLabel(), "Send MIDI clock");
}

TEST_F(MidiOutMenuTest, WithoutMidiServiceTheMenuSaysSoAndStaysClosed) {
  // The service goes away after the panel is built, so this passes only if the menu looks for it
  // at the press.
  standIns.Midi().SetAvailable(false);
  const int32 opened = instrument.Display().PopUpCount();
  testing::internal::CaptureStdout();
  // Click() waits until the window has handled the press, so the text is printed before the
  // capture is read. ChooseFromMenu() is not used, as no menu is expected to open.
  instrument.Click(PanelPoints::kMidiOutMenu);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't find MIDI roster\n");
  EXPECT_EQ(instrument.Display().PopUpCount(), opened);
}

}  // namespace

namespace {

TEST_F(MidiOutMenuTest, AChosenInputThatHasGoneIsReportedOnceAndTheFieldShowsNone) {
  int32 gone = standIns.Midi().AddConsumer("keyboard:midi_in");
  standIns.Midi().AddConsumer("recorder:in");
  instrument.ChooseFromMenu(PanelPoints::kMidiOutMenu, "keyboard:midi_in");
  // The connection must exist before the input is removed, or the test would not cover losing an
  // input in use.
  ASSERT_TRUE(standIns.WaitForKind(MidiRecord::kConnect, 1));
  auto* field = dynamic_cast<BMenuField*>(instrument.Window()->FindView("midiout"));
  ASSERT_NE(field, nullptr);

  // Removal alone is not expected to change the field; the loss is noticed at the next opening,
  // which is why the capture starts just before it.
  standIns.Midi().RemoveConsumer(gone);
  testing::internal::CaptureStderr();
  EXPECT_EQ(instrument.ChooseFromMenu(PanelPoints::kMidiOutMenu, nullptr),
            (std::vector<std::string>{"none", "recorder:in"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "MIDI input keyboard:midi_in has gone\n");
  EXPECT_STREQ(field->MenuLabel(), "none");
  // The output lets go of it, as if "none" had been chosen.
  ASSERT_TRUE(instrument.outputLog.WaitForCount(MSG_MIDI_OUT, 2));
  // Entry 0 is the choice of the keyboard input. Entry 1 comes from the panel itself, since the
  // menu was dismissed without a choice.
  EXPECT_STREQ(instrument.outputLog.Only(MSG_MIDI_OUT)[1].message.FindString(FIELD_NAME), "none");
  EXPECT_TRUE(standIns.Midi().Connections().empty());

  // Said once: opened again, nothing more.
  testing::internal::CaptureStderr();
  // The field already shows "none", so no chosen input is left to be reported as gone.
  instrument.ChooseFromMenu(PanelPoints::kMidiOutMenu, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
