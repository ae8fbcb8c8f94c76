// The note output engine against the recording synthesizer and MIDI service: the exact
// event stream for each situation, the endpoint's connection and its clean-up.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "codes/MessageCodes.h"
#include "output/TOutput.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/MidiConsumer.h"
#include "platform/midi/SynthBackend.h"
#include "harness/midi/RecordingMidiBackend.h"
#include "harness/midi/RecordingSynth.h"
#include "platform/storage/StorageDefs.h"
#include "platform/storage/SystemColorMap.h"
#include "tests/support/MessageRecorder.h"

namespace {

using Lines = std::vector<std::string>;

// Stands in for the step clock: keeps the tempo offsets it is sent.
class TempoTarget : public BLooper {
public:
  // Runs on its own thread, so offsets sent by the output arrive some time after the call that
  // caused them.
  TempoTarget() : BLooper(nullptr, B_NORMAL_PRIORITY, 100) {}
  void MessageReceived(BMessage* message) override {
    if (message->what == MSG_TEMPO_OFFSET) fOffsets.Add(*message);
  }
  // Waits up to five seconds for `count` offsets, then returns all that have come. The result of
  // the wait is not checked: after a timeout the list is short, and the caller's comparison with
  // the expected values fails.
  std::vector<int32> WaitFor(size_t count) {
    fOffsets.WaitForSize(count, 5000000);
    std::vector<int32> offsets;
    for (const MessageRecorder::Entry& entry : fOffsets.Entries())
      offsets.push_back(entry.message.FindInt32(FIELD_DATA));
    return offsets;
  }

private:
  MessageRecorder fOffsets;
};

// Rows run from 1 to 3 and steps from 0 to 15. The value is normally a key, with -1 for a silent
// step; on row C it can be a velocity or a tempo offset instead, depending on the code last given
// to Inst.
BMessage Volm(int16 row, int16 step, int32 value) {
  BMessage m(MSG_VOLUME);
  m.AddInt16(FIELD_ROW, row);
  m.AddInt16(FIELD_STEP, step);
  m.AddInt32(FIELD_DATA, value);
  return m;
}
BMessage NoteOn(int16 step) {
  BMessage m(MSG_NOTE_ON);
  m.AddInt16(FIELD_STEP, step);
  return m;
}
BMessage Bare(uint32 what) { return BMessage(what); }
// The row follows from the code: control A belongs to row 1, and any other code is taken as
// control B's, row 2. So Ctr(MSG_CONTROL_B, 10) with row 2 in its default role bends channel 2 to
// 10.
BMessage Ctr(uint32 what, int32 value) {
  BMessage m(what);
  m.AddInt16(FIELD_ROW, what == MSG_CONTROL_A ? 1 : 2);
  m.AddInt32(FIELD_DATA, value);
  return m;
}
// In role 0, which a new output starts with, the row's control knob bends the pitch. In role 1 it
// scales the row's velocity, and going from 0 to 1 first sends a bend of 64, the centre.
BMessage Ctrl(int16 row, int16 role) {
  BMessage m(MSG_CONTROL_ROLE);
  m.AddInt16(FIELD_ROW, row);
  m.AddInt16(FIELD_DATA, role);
  return m;
}
// A code from 0 up selects a synthesizer program, and negative ones change what the row does: -127
// sends it to the MIDI endpoint and -10 plays it on channel 10. For row C, -1 makes its steps the
// velocity of row A, -3 that of A and B, and -7 the clock's tempo offset.
BMessage Inst(int16 row, int16 code) {
  BMessage m(MSG_INSTRUMENT);
  m.AddInt16(FIELD_ROW, row);
  m.AddInt16(FIELD_INST, code);
  return m;
}
BMessage Mout(const char* name) {
  BMessage m(MSG_MIDI_OUT);
  m.AddString(FIELD_NAME, name);
  return m;
}
BMessage Rvrb(int16 mode) {
  BMessage m(MSG_REVERB);
  m.AddInt16(FIELD_REVERB, mode);
  return m;
}

const BMessage kOff = Bare(MSG_NOTE_OFF);
const BMessage kUp = Bare(MSG_MOUSE_UP);
const BMessage kStart = Bare(MSG_START);
const BMessage kStop = Bare(MSG_STOP);

// Each test gets a fresh output between recording backends and a live clock looper. Tests mostly
// call the handler on their own thread, so the events are already in `log` when Handle returns;
// only what goes to the clock has to be waited for.
class TOutputTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Both backends must be in place before the output is built, because its constructor already
    // registers the endpoint and selects the programs.
    MidiBackend::Install(&midi);
    SynthBackend::Install(&synth);
    consumerA = midi.AddConsumer("a:in");
    consumerB = midi.AddConsumer("b:in");
    clock = new TempoTarget;
    clock->Run();
    output = new TOutput(nullptr, "Q # 77");
    output->SetTarget(clock);
    // What the panel sends as it is built: the control knobs report 64.
    Handle({Ctr(MSG_CONTROL_A, 64), Ctr(MSG_CONTROL_B, 64)});
  }
  void TearDown() override {
    // The output goes first: while quitting it can still end notes and withdraw its endpoint, so
    // the backends must remain installed. Quit also destroys a looper, so `output` and `clock` are
    // dangling until SetUp assigns them again.
    output->Quit();
    clock->Quit();
    MidiBackend::Install(nullptr);
    SynthBackend::Install(nullptr);
  }

  // Hands messages to the looper's handler directly, in order (its thread stays idle).
  void Handle(const std::vector<BMessage>& messages) {
    // Copies each message, since MessageReceived takes a pointer it may write through, while the
    // case tables and the shared kOff, kUp, kStart and kStop are const.
    for (BMessage message : messages) output->MessageReceived(&message);
  }
  // Handles `setup`, forgets what it sent, handles `actions`; returns what they sent.
  Lines Play(const std::vector<BMessage>& setup, const std::vector<BMessage>& actions) {
    // Clearing the log between the two lists keeps program changes, previews and bends caused by
    // the setup out of the result. Offsets sent to the clock are not cleared, so a case has to
    // list those from its setup too.
    Handle(setup);
    log.Clear();
    Handle(actions);
    return log.Describe();
  }

  // Declared before the two backends because they keep its address; members are destroyed in
  // reverse order, so the log outlives them.
  MidiRecordLog log;
  RecordingSynth synth{&log};
  RecordingMidiBackend midi{&log};
  int32 consumerA = 0, consumerB = 0;
  TempoTarget* clock = nullptr;
  TOutput* output = nullptr;
};

TEST_F(TOutputTest, ConstructionPublishesTheEndpointWithIconsAndSelectsThePrograms) {
  // Built again here so that the whole construction is in the log.
  MidiRecordLog fresh;
  // These replace the fixture's backends while the fixture's own output is still alive. That
  // output is sent nothing in the meantime, so the fresh log holds the events of `other` alone.
  RecordingSynth freshSynth(&fresh);
  RecordingMidiBackend freshMidi(&fresh);
  MidiBackend::Install(&freshMidi);
  SynthBackend::Install(&freshSynth);
  auto* other = new TOutput(nullptr, "Q # 1234");
  // The endpoint takes the given name with " output" added. Rows 1, 2 and 3 select programs 80, 81
  // and 114 on the channels of the same number.
  EXPECT_EQ(fresh.Describe(), (Lines{"Register(Q # 1234 output)", "EnableInput", "ProgramChange(1,80)",
                                     "ProgramChange(2,81)", "ProgramChange(3,114)"}));
  BMessage properties;
  ASSERT_TRUE(freshMidi.PublishedProperties("Q # 1234 output", &properties));
  const void* data = nullptr;
  ssize_t size = 0;
  ASSERT_EQ(properties.FindData("be:large_icon", B_LARGE_ICON_TYPE, 0, &data, &size), B_OK);
  // One byte a pixel: 32 x 32 makes 1024, and the mini icon's 16 x 16 makes 256. This has to be an
  // ASSERT, because the count below reads 1024 bytes from `data`.
  ASSERT_EQ(size, 1024);
  // The executable's own icon, read back from it: the panel's grey is there.
  const uint8* pixels = static_cast<const uint8*>(data);
  EXPECT_GT(std::count(pixels, pixels + 1024, SystemColorMap::IndexOf(60, 60, 60)), 200);
  ASSERT_EQ(properties.FindData("be:mini_icon", B_MINI_ICON_TYPE, 0, &data, &size), B_OK);
  EXPECT_EQ(size, 256);

  EXPECT_EQ(other->RowMode(1), 80);
  EXPECT_EQ(other->CtrlRole(3), 0);
  // For both the preview note and a step's value, -1 means there is none yet; 0 would be a real
  // key.
  EXPECT_EQ(other->PreviewNote(), -1);
  EXPECT_EQ(other->StepValue(3, 15), -1);
  other->Quit();
  // Restored only after `other` has quit, so that its last events go to the fresh backends. It
  // must happen before the test returns, because those are locals and TearDown still needs
  // installed backends.
  MidiBackend::Install(&midi);
  SynthBackend::Install(&synth);
}

// One situation and everything it may send. The lists are compared whole, so an extra, missing or
// reordered event fails the case just as a wrong value does.
struct Case {
  const char* what;
  std::vector<BMessage> setup;
  std::vector<BMessage> actions;
  Lines events;
  std::vector<int32> tempo;  // "tem2" values posted to the clock
};

// Within a step, row C is played before A and B, since it may supply their velocity, but notes are
// ended in the order A, B, C. Note-offs carry 127 whatever the note-on had. A velocity knob scales
// by its value over 127: with the knob at 64, a row C value of 100 gives 100 * 64 / 127 = 50, and
// a full 127 gives 64.
TEST_F(TOutputTest, EventStreams) {
  // In the tempo offset case step 0 sends its 5, step 1 was left unset and sends its -1 as it
  // stands, and the three zeros come from the stop and the two instrument messages. Stopping sends
  // a zero even when row C has no role, hence the {0} in the case about stop.
  const Case cases[] = {
      {"all knobs at -1 sound nothing", {kStart}, {NoteOn(0), kOff}, {}, {}},
      // Before the note-on had its own reader, a missing step read as step 0 and sounded it.
      {"a note-on without its step sounds nothing",
       {kStart, Volm(1, 0, 60)},
       {Bare(MSG_NOTE_ON), kOff},
       {},
       {}},
      {"row A on its program",
       {kStart, Volm(1, 0, 60)},
       {NoteOn(0), kOff},
       {"NoteOn(1,60,127)", "NoteOff(1,60,127)"},
       {}},
      {"row C gives the velocity of A and B",
       {kStart, Inst(3, -3), Volm(3, 0, 100), Volm(1, 0, 60), Volm(2, 0, 64)},
       {NoteOn(0), kOff},
       {"NoteOn(1,60,100)", "NoteOn(2,64,100)", "NoteOff(1,60,127)", "NoteOff(2,64,127)"},
       {}},
      {"row C velocity scaled by a velocity knob",
       {kStart, Inst(3, -3), Volm(3, 0, 100), Volm(1, 0, 60), Volm(2, 0, 64), Ctrl(1, 1)},
       {NoteOn(0)},
       {"NoteOn(1,60,50)", "NoteOn(2,64,100)"},
       {}},
      {"velocity of A from a step at -1",
       {kStart, Inst(3, -1), Volm(1, 0, 60), Volm(2, 0, 64)},
       {NoteOn(0)},
       {"NoteOn(1,60,0)", "NoteOn(2,64,127)"},
       {}},
      {"velocity knob at 0 without row C",
       {kStart, Ctrl(1, 1), Ctr(MSG_CONTROL_A, 0), Volm(1, 0, 60)},
       {NoteOn(0)},
       {"NoteOn(1,60,0)"},
       {}},
      {"row C as the clock's tempo offset",
       {kStart, Inst(3, -7), Volm(3, 0, 5)},
       {NoteOn(0), kOff, NoteOn(1), kOff, kStop, Inst(3, -7), Inst(3, 80)},
       {"ProgramChange(3,80)"},
       {5, -1, 0, 0, 0}},
      {"row B switched to midiout while its note sounds",
       {kStart, Volm(2, 0, 60), Volm(2, 1, 62)},
       {NoteOn(0), Inst(2, -127), kOff, NoteOn(1), kOff},
       {"NoteOn(2,60,127)", "NoteOff(2,60,127)", "SprayNoteOn(2,62,127)", "SprayNoteOff(2,62,127)"},
       {}},
      {"percussion on rows C and A",
       {kStart, Inst(1, -10), Inst(3, -10), Volm(1, 0, 36), Volm(3, 0, 38), Ctrl(1, 1)},
       {NoteOn(0), kOff},
       {"NoteOn(10,38,127)", "NoteOn(10,36,64)", "NoteOff(10,36,127)", "NoteOff(10,38,127)"},
       {}},
      {"off keeps the synthesizer channel",
       {kStart, Volm(2, 0, 60)},
       {Inst(2, 128), NoteOn(0)},
       {"ProgramChange(2,128)", "NoteOn(2,60,127)"},
       {}},
      {"control knob below 0 bends fully down", {}, {Ctr(MSG_CONTROL_A, -1)}, {"PitchBend(1,0,0)"}, {}},
      {"leaving the bend role centres the bend",
       {},
       {Ctrl(1, 3), Ctr(MSG_CONTROL_A, 100), Ctrl(1, 2)},
       {"PitchBend(1,0,64)", "PitchBend(1,0,100)"},
       {}},
      {"bends follow the row's route",
       {Inst(1, -127), Inst(2, -10)},
       {Ctr(MSG_CONTROL_A, 90), Ctrl(1, 1), Ctr(MSG_CONTROL_B, 10)},
       {"SprayPitchBend(1,0,90)", "SprayPitchBend(1,0,64)", "PitchBend(2,0,10)"},
       {}},
      {"a knob turned while stopped previews each value",
       {Volm(2, 4, 50), kUp},
       {Volm(2, 4, 60), Volm(2, 4, 61), Volm(2, 4, 62), kUp},
       {"NoteOn(2,60,127)", "NoteOff(2,60,127)", "NoteOn(2,61,127)", "NoteOff(2,61,127)",
        "NoteOn(2,62,127)", "NoteOff(2,62,127)"},
       {}},
      {"a knob turned while running only stores",
       {kStart},
       {Volm(2, 4, 60), Volm(2, 4, 61), Volm(2, 4, 62), kUp},
       {},
       {}},
      {"a preview of row C in a role plays on channel 3",
       {Inst(3, -7)},
       {Volm(3, 0, 70), kUp},
       {"NoteOn(3,70,127)", "NoteOff(3,70,127)"},
       {}},
      {"a preview still sounding when a run starts ends with the start",
       {},
       {Volm(1, 0, 60), kStart, kUp},
       {"NoteOn(1,60,127)", "NoteOff(1,60,127)"},
       {}},
      {"the very first preview is released too",
       {},
       {Volm(1, 0, 60), kUp},
       {"NoteOn(1,60,127)", "NoteOff(1,60,127)"},
       {}},
      {"a gate that never closes: the note ends before the row's next one",
       {kStart, Volm(1, 0, 60), Volm(1, 1, 62), Volm(3, 0, 40), Volm(3, 1, 41)},
       {NoteOn(0), NoteOn(1), kOff},
       {"NoteOn(3,40,127)", "NoteOn(1,60,127)", "NoteOff(3,40,127)", "NoteOn(3,41,127)",
        "NoteOff(1,60,127)", "NoteOn(1,62,127)", "NoteOff(1,62,127)", "NoteOff(3,41,127)"},
       {}},
      {"a gate that never closes before an empty step",
       {kStart, Volm(1, 0, 60)},
       {NoteOn(0), NoteOn(1), kOff},
       {"NoteOn(1,60,127)", "NoteOff(1,60,127)"},
       {}},
      {"stop ends what the rows still hold",
       {kStart, Inst(2, -127), Volm(1, 0, 60), Volm(2, 0, 64)},
       {NoteOn(0), kStop, kOff},
       {"NoteOn(1,60,127)", "SprayNoteOn(2,64,127)", "NoteOff(1,60,127)", "SprayNoteOff(2,64,127)"},
       {0}},
      {"reverb goes to the whole synthesizer", {}, {Rvrb(6), Rvrb(1)}, {"Reverb(6)", "Reverb(1)"}, {}},
      {"rows and steps out of range are ignored",
       {kStart},
       {Volm(0, 0, 60), Volm(4, 0, 60), Volm(1, 16, 60), Volm(1, -1, 60), NoteOn(16), NoteOn(-1),
        Ctrl(0, 2), Ctrl(4, 1), Inst(0, 5), Inst(4, 5), Bare(FourCC("zzzz"))},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture has already run SetUp once, so each round first ends the previous output and
    // then builds a new one. The last one is left for the fixture's own TearDown. Clearing in
    // between drops what the quitting output sent.
    TearDown();
    log.Clear();
    SetUp();
    EXPECT_EQ(Play(c.setup, c.actions), c.events);
    // Offsets cross to the clock's thread, so they are waited for, unlike the events above.
    std::vector<int32> tempo = clock->WaitFor(c.tempo.size());
    EXPECT_EQ(tempo, c.tempo);
  }
}

// What a stream of previews leaves wrong: a note-off of a key that is not sounding where it
// is sent (the endpoint or the synthesizer, channel and key), and, at the end, every note
// still sounding.
Lines PreviewFaults(const std::vector<MidiRecord>& records) {
  Lines faults;
  // A multiset, because a key started twice needs two note-offs; a plain set would merge the
  // starts and report the second note-off as a fault.
  std::multiset<std::string> sounding;
  for (const MidiRecord& record : records) {
    const bool port = record.kind == MidiRecord::kSprayNoteOn || record.kind == MidiRecord::kSprayNoteOff;
    // Key 60 of channel 2 becomes "port 2/60" or "synth 2/60", so a note-off sent to the wrong
    // side does not match. Velocity stays out of the key because it differs between a note-on and
    // its note-off.
    const std::string key = std::string(port ? "port" : "synth") + " " +
                            std::to_string(record.channel) + "/" + std::to_string(record.data1);
    if (record.kind == MidiRecord::kNoteOn || record.kind == MidiRecord::kSprayNoteOn) {
      sounding.insert(key);
    } else if (record.kind == MidiRecord::kNoteOff || record.kind == MidiRecord::kSprayNoteOff) {
      // Erasing through the iterator removes one entry; erasing by value would drop every equal
      // note at once and hide one left sounding.
      auto found = sounding.find(key);
      if (found == sounding.end())
        faults.push_back("off " + key + " not sounding");
      else
        sounding.erase(found);
    }
  }
  for (const std::string& key : sounding) faults.push_back("left sounding: " + key);
  return faults;
}

// Knobs turned while stopped, by the mouse and the wheel: a knob's release ("msup") may
// come after the next knob's first value (its echo is 20 ms behind the mouse), a knob may
// go to its stop, the row's output may change while its preview sounds. Every preview
// ends where it sounds, on its own key, and nothing else is ended.
TEST_F(TOutputTest, EveryPreviewEndsOnItsOwnKeyWhereItSounds) {
  // Take the row whose output changes: key 60 starts as "synth 2/60" and the row then moves to the
  // endpoint. A note-off that followed the new route would give two faults, "off port 2/60 not
  // sounding" and "left sounding: synth 2/60". Surplus releases are part of the cases and must
  // send nothing.
  const struct {
    const char* what;
    std::vector<BMessage> messages;
  } cases[] = {
      {"two knobs of a midiout row, the first one's release late",
       {Inst(1, -127), Volm(1, 0, 127), Volm(1, 5, 80), kUp, kUp}},
      {"knobs of two midiout rows, releases late",
       {Inst(1, -127), Inst(2, -127), Volm(1, 0, 127), Volm(2, 3, 80), kUp, Volm(1, 7, 64),
        kUp, kUp}},
      {"a midiout row, then a synthesizer row",
       {Inst(1, -127), Volm(1, 0, 127), Volm(2, 3, 80), Volm(2, 3, 81), kUp, kUp}},
      {"a synthesizer row, then a midiout row",
       {Inst(2, -127), Volm(1, 0, 100), Volm(2, 3, 80), kUp, kUp, Volm(1, 1, 90), kUp}},
      {"two synthesizer rows and row C, releases late",
       {Volm(1, 0, 127), Volm(2, 3, 80), kUp, Volm(3, 9, 50), kUp, kUp}},
      {"percussion and midiout",
       {Inst(1, -10), Inst(2, -127), Volm(1, 0, 36), Volm(2, 0, 60), kUp, kUp}},
      {"turned in order, each released",
       {Inst(1, -127), Volm(1, 0, 60), Volm(1, 0, 61), kUp, Volm(2, 0, 70), kUp, Volm(1, 4, 62),
        kUp}},
      {"a knob turned to its stop and back",
       {Inst(1, -127), Volm(1, 0, 60), Volm(1, 0, -1), Volm(2, 2, 50), kUp, Volm(1, 0, 0), kUp,
        kUp}},
      {"the row's output changes while its preview sounds",
       {Volm(2, 0, 60), Inst(2, -127), Volm(2, 1, 61), kUp, Inst(2, 81), kUp}},
      {"a wheel's release without a value",
       {Inst(1, -127), Volm(1, 0, 60), kUp, kUp, Volm(1, 1, 70), kUp}},
      {"a wheel's release while the Step button holds its step's note",
       {Volm(1, 0, 60), kUp, Volm(1, 1, 70), kUp, NoteOn(0), kUp, kOff}},
      {"a run starts and stops between previews",
       {Inst(1, -127), Volm(1, 0, 60), Volm(2, 0, 50), kStart, kUp, kStop, Volm(1, 1, 70),
        kUp}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    log.Clear();
    SetUp();
    Handle(c.messages);
    // The log still holds the construction's events here, which does no harm as only note-ons and
    // note-offs are looked at.
    EXPECT_EQ(PreviewFaults(log.Records()), Lines{});
  }
}

TEST_F(TOutputTest, PreviewLeavesItsStateAsTheMusicianLeftIt) {
  // The preview note stays at the last key previewed, 62, after its release, while the held route
  // goes back to 0. A value of -1 is stored in the step but leaves the preview note alone.
  Handle({Volm(2, 4, 50), kUp, Volm(2, 4, 60), Volm(2, 4, 61), Volm(2, 4, 62), kUp});
  EXPECT_EQ(output->StepValue(2, 4), 62);
  EXPECT_EQ(output->HeldRoute(2), 0);
  EXPECT_EQ(output->PreviewNote(), 62);
  Handle({Volm(2, 4, -1)});  // back to the stop: silence, no new note
  EXPECT_EQ(output->PreviewNote(), 62);
  EXPECT_EQ(output->StepValue(2, 4), -1);
}

TEST_F(TOutputTest, QuitSilencesHeldNotesWhereTheyStartedThenWithdrawsTheEndpoint) {
  // Row B is routed to the endpoint before the step plays, so one note is held on each side when
  // the quit comes.
  Handle({Mout("b:in"), kStart, Inst(2, -127), Volm(1, 0, 60), Volm(2, 0, 64), NoteOn(0)});
  log.Clear();
  // Asked directly instead of through Quit, which would destroy the output before its state could
  // be checked. TearDown still ends the looper afterwards.
  EXPECT_TRUE(output->QuitRequested());
  // The endpoint goes after its note-offs, and its connection with it: a disconnect first
  // would drop note-offs still on their way to the input.
  EXPECT_EQ(log.Describe(), (Lines{"NoteOff(1,60,127)", "SprayNoteOff(2,64,127)",
                                   "Unregister(Q # 77 output)"}));
  EXPECT_TRUE(midi.Registered().empty());
  EXPECT_TRUE(midi.Connections().empty());
  EXPECT_EQ(output->Producer(), nullptr);
}

TEST_F(TOutputTest, QuitSilencesASoundingPreview) {
  // Without a start, setting a step sounds it as a preview, and no release follows here, so the
  // quit finds it held.
  Handle({Volm(3, 2, 70)});
  log.Clear();
  output->QuitRequested();
  EXPECT_EQ(log.Describe(), (Lines{"NoteOff(3,70,127)", "Unregister(Q # 77 output)"}));
}

TEST_F(TOutputTest, ConnectionFollowsTheMenu) {
  // Captured for the whole test, so the checks at the end also prove that the successful choices
  // printed nothing.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  log.Clear();
  Handle({Mout("none")});  // nothing connected: nothing happens
  EXPECT_TRUE(log.Describe().empty());

  Handle({Mout("b:in")});
  EXPECT_EQ(midi.Connections(), (Lines{"b:in"}));
  ASSERT_NE(output->Consumer(), nullptr);
  EXPECT_EQ(output->Consumer()->ID(), consumerB);

  log.Clear();
  Handle({Mout("b:in")});  // the same one again: dropped, then made anew
  EXPECT_EQ(log.Describe(), (Lines{"Disconnect(b:in)", "Connect(b:in,0)"}));

  log.Clear();
  Handle({Mout("nobody:in")});  // unknown: the old connection is already gone
  EXPECT_EQ(log.Describe(), (Lines{"Disconnect(b:in)"}));
  EXPECT_TRUE(midi.Connections().empty());
  EXPECT_EQ(output->Consumer(), nullptr);
  // The text after the colon is the system's wording for EINVAL: an unknown name is reported as a
  // failed connection.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Couldn't connect input: Invalid argument\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(TOutputTest, ConnectionCornerCases) {
  midi.AddConsumer("none");
  // The twins share a name, so only the ID can tell which one was chosen.
  int32 twinA = midi.AddConsumer("twin:in");
  midi.AddConsumer("twin:in");

  Handle({Mout("twin:in")});  // two of a name: the first in the roster's order
  ASSERT_NE(output->Consumer(), nullptr);
  EXPECT_EQ(output->Consumer()->ID(), twinA);
  Handle({Mout("none")});  // always means disconnect, even with a consumer of that name
  EXPECT_EQ(output->Consumer(), nullptr);
  EXPECT_TRUE(midi.Connections().empty());

  midi.RefuseConnections(ECONNREFUSED);
  testing::internal::CaptureStderr();
  Handle({Mout("a:in")});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Couldn't connect input: Connection refused\n");
  ASSERT_NE(output->Consumer(), nullptr);  // kept; the next choice releases it
  midi.RefuseConnections(0);
  log.Clear();
  Handle({Mout("none")});
  EXPECT_EQ(log.Describe(), (Lines{"Disconnect(a:in)"}));
  EXPECT_EQ(output->Consumer(), nullptr);

  Handle({Mout("a:in")});
  // Without a roster the choice is given up before the old connection is touched, so "a:in" stays.
  // An unknown name differs: there the roster exists and the old connection is dropped first.
  midi.SetAvailable(false);
  testing::internal::CaptureStdout();
  log.Clear();
  Handle({Mout("b:in")});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't find MIDI roster\n");
  EXPECT_TRUE(log.Describe().empty());
  EXPECT_EQ(midi.Connections(), (Lines{"a:in"}));  // unchanged
}

TEST_F(TOutputTest, PostedNotesSoundAtTheSendersLogicalTime) {
  // Through the looper's own thread: each event carries the moment its message was sent.
  Handle({kStart, Volm(1, 3, 60)});
  log.Clear();
  set_logical_time(7'000'000);
  BMessage on = NoteOn(3);
  output->PostMessage(&on);
  set_logical_time(7'120'000);
  BMessage off(MSG_NOTE_OFF);
  output->PostMessage(&off);
  // The first event must show 7'000'000 even if it is handled after the time has moved on to
  // 7'120'000 or been cleared, so the time can only have come with the message.
  clear_logical_time();
  // The ASSERT guards the two indexed reads below.
  ASSERT_TRUE(log.WaitFor(2, 5'000'000));
  std::vector<MidiRecord> records = log.Records();
  EXPECT_EQ(records[0].Describe(), "NoteOn(1,60,127)");
  EXPECT_EQ(records[0].when, 7'000'000);
  EXPECT_EQ(records[1].Describe(), "NoteOff(1,60,127)");
  EXPECT_EQ(records[1].when, 7'120'000);
}

}  // namespace
