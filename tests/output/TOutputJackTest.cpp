// The note output's endpoint on a real JACK server (private to the test).
#include <gtest/gtest.h>
#include <jack/metadata.h>
#include <unistd.h>

#include <string>

#include "codes/MessageCodes.h"
#include "output/TOutput.h"
#include "platform/midi/SynthBackend.h"
#include "harness/midi/RecordingSynth.h"
#include "harness/Eventually.h"
#include "harness/JackInspector.h"
#include "harness/JackRecorder.h"
#include "harness/JackServer.h"

namespace {

using Lines = std::vector<std::string>;

// Each test runs a real TOutput looper and watches it from two sides: the inspector and recorder
// are separate JACK clients that see its port, connections and MIDI events, while RecordingSynth
// logs what goes to the built-in synthesizer. Messages enter through Post(), which returns only
// once the looper has worked through them, so a test may check the log, the connections or
// captured output right after it. Events at the recorder still have to cross the JACK graph and
// need a wait of their own.
class TOutputJackTest : public ::testing::Test {
protected:
  void SetUp() override {
    SynthBackend::Install(&synth);
    title = "Q # " + std::to_string(getpid());
    // JACK names a port client:port, and the title serves in both halves: for process 42 this
    // gives "Q # 42:Q # 42 output".
    endpoint = title + ":" + title + " output";
  }
  void TearDown() override {
    // A test that has already sent its output a quit request must set the pointer to null, or this
    // would touch a destroyed looper. The output goes before the synthesizer is uninstalled.
    if (output != nullptr) output->Quit();
    SynthBackend::Install(nullptr);
  }
  // The server must run before the recorder, inspector and output open their clients on it.
  void Start() {
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(recorder.Open());
    ASSERT_TRUE(inspector.Open());
    output = new TOutput(nullptr, title.c_str());
  }
  // Posts the messages to the output looper and waits until it has handled them: until the
  // reverb change posted after them has reached the synthesizer (the messages themselves
  // may log to it too, so the wait counts reverb changes only).
  void Post(std::initializer_list<BMessage> messages) {
    // Counted before anything is posted, so that a barrier handled at once still counts as new. A
    // message that itself changes the reverb would end the wait too early.
    const size_t before = Reverbs();
    for (const BMessage& message : messages) output->PostMessage(&message);
    BMessage barrier(MSG_REVERB);
    barrier.AddInt16(FIELD_REVERB, 1);
    output->PostMessage(&barrier);
    // Each round waits for one more record of any kind, so a note logged ahead of the barrier only
    // uses up a round. The limit of 500 rounds turns a stuck looper into a failure instead of a
    // hang.
    for (int i = 0; i < 500 && Reverbs() <= before; i++) synth.Log().WaitFor(synth.Log().Size() + 1, 10000);
    ASSERT_GT(Reverbs(), before) << "the output looper did not handle its messages";
  }
  size_t Reverbs() {
    size_t count = 0;
    for (const MidiRecord& record : synth.Log().Records())
      if (record.kind == MidiRecord::kReverb) count++;
    return count;
  }
  static BMessage Mout(const std::string& name) {
    BMessage m(MSG_MIDI_OUT);
    m.AddString(FIELD_NAME, name.c_str());
    return m;
  }

  RecordingSynth synth;
  JackServer server{48000, 256};
  JackRecorder recorder{"recorder"};
  JackInspector inspector;
  std::string title, endpoint;
  TOutput* output = nullptr;
};

TEST_F(TOutputJackTest, EndpointAppearsWithPrettyNameAndTheApplicationsIcons) {
  Start();
  ASSERT_TRUE(inspector.PortExists(endpoint)) << endpoint;
  EXPECT_EQ(inspector.Property(endpoint, JACK_METADATA_PRETTY_NAME), title + " output");
  JackInspector::Image large =
      JackInspector::DecodeIcon(inspector.Property(endpoint, JACK_METADATA_ICON_LARGE));
  JackInspector::Image small =
      JackInspector::DecodeIcon(inspector.Property(endpoint, JACK_METADATA_ICON_SMALL));
  EXPECT_EQ(large.width, 64);
  EXPECT_EQ(small.width, 16);
  // Right of the knob and below the lamp: the panel's grey plate.
  ASSERT_EQ(large.rgba.size(), 64u * 64u * 4u);
  // Row 44, column 54, at four bytes a pixel: byte (44 * 64 + 54) * 4 = 11480. The size check
  // above keeps this inside the image.
  const uint8* plate = &large.rgba[(44 * 64 + 54) * 4];
  EXPECT_EQ(plate[0], 60);
  EXPECT_EQ(plate[3], 255);

  // Properties are stored under the port's UUID, which must be fetched while the port still exists
  // to be looked up by name.
  const uint64 subject = inspector.Uuid(endpoint);
  BMessage quit(B_QUIT_REQUESTED);
  output->PostMessage(&quit);
  output = nullptr;  // it destroys itself
  Eventually([&] { return !inspector.PortExists(endpoint); }, 5000);
  EXPECT_FALSE(inspector.PortExists(endpoint));
  EXPECT_EQ(JackInspector::PropertyOf(subject, JACK_METADATA_PRETTY_NAME), "");
  EXPECT_EQ(JackInspector::PropertyOf(subject, JACK_METADATA_ICON_SMALL), "");
}

TEST_F(TOutputJackTest, MidioutConnectsAndRowNotesArriveInOrder) {
  Start();
  BMessage inst(MSG_INSTRUMENT);
  inst.AddInt16(FIELD_ROW, 1);
  inst.AddInt16(FIELD_INST, -127);
  BMessage volm(MSG_VOLUME);
  volm.AddInt16(FIELD_ROW, 1);
  volm.AddInt16(FIELD_STEP, 0);
  volm.AddInt32(FIELD_DATA, 60);
  BMessage on(MSG_NOTE_ON);
  on.AddInt16(FIELD_STEP, 0);
  Post({Mout(recorder.PortName()), BMessage(MSG_START), inst, volm});
  ASSERT_TRUE(inspector.Connected(endpoint, recorder.PortName()));
  usleep(50000);  // the new connection joins the graph
  Post({on, BMessage(MSG_NOTE_OFF)});

  ASSERT_TRUE(recorder.WaitFor(2, 5'000'000));
  std::vector<JackRecorder::Event> events = recorder.Events();
  ASSERT_EQ(events.size(), 2u);
  // Note-on on the first channel: note 60 is the value the volume message gave step 0.
  EXPECT_EQ(std::vector<uint8>(events[0].bytes, events[0].bytes + 3),
            (std::vector<uint8>{0x90, 60, 127}));
  // MSG_NOTE_OFF carries no fields, so the output itself has to remember that note 60 is sounding.
  EXPECT_EQ(std::vector<uint8>(events[1].bytes, events[1].bytes + 3),
            (std::vector<uint8>{0x80, 60, 127}));
  // The two messages are posted back to back, so both events may fall on the same frame.
  EXPECT_GE(events[1].frame, events[0].frame);

  Post({Mout("none")});
  EXPECT_EQ(inspector.Connections(endpoint), 0);
}

TEST_F(TOutputJackTest, UnknownInputPrintsTheErrorAndLeavesNoConnection) {
  Start();
  Post({Mout(recorder.PortName())});
  // With a connection in place first, the zero at the end shows that a failed connect also drops
  // the old one.
  ASSERT_EQ(inspector.Connections(endpoint), 1);
  testing::internal::CaptureStderr();
  Post({Mout("nobody:in")});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Couldn't connect input: Invalid argument\n");
  EXPECT_EQ(inspector.Connections(endpoint), 0);
}

TEST_F(TOutputJackTest, ServerGoingAwayLeavesTheInstrumentPlaying) {
  Start();
  BMessage inst(MSG_INSTRUMENT);
  inst.AddInt16(FIELD_ROW, 1);
  inst.AddInt16(FIELD_INST, -127);
  BMessage volm(MSG_VOLUME);
  volm.AddInt16(FIELD_ROW, 1);
  volm.AddInt16(FIELD_STEP, 0);
  volm.AddInt32(FIELD_DATA, 60);
  Post({Mout(recorder.PortName()), inst, volm, BMessage(MSG_MOUSE_UP)});
  recorder.Close();
  inspector.Close();
  server.Stop();
  usleep(100000);

  BMessage on(MSG_NOTE_ON);
  on.AddInt16(FIELD_STEP, 0);
  testing::internal::CaptureStdout();
  // The row still points at the vanished port here, so Post() returning also shows that neither
  // note message blocks the looper.
  Post({on, BMessage(MSG_NOTE_OFF), Mout("recorder:in")});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't find MIDI roster\n");
  // The synthesizer rows still play.
  BMessage inst2(MSG_INSTRUMENT);
  // Instrument 80 moves row 1 from the output port to the synthesizer; step 0 keeps the note 60
  // set while the server ran.
  inst2.AddInt16(FIELD_ROW, 1);
  inst2.AddInt16(FIELD_INST, 80);
  size_t before = synth.Log().Size();
  Post({inst2, on, BMessage(MSG_NOTE_OFF)});
  Lines tail;
  std::vector<std::string> lines = synth.Log().Describe();
  tail.assign(lines.begin() + long(before), lines.end());
  // The closing Reverb(1) is the barrier from Post().
  EXPECT_EQ(tail, (Lines{"ProgramChange(1,80)", "NoteOn(1,60,127)", "NoteOff(1,60,127)", "Reverb(1)"}));
}

TEST_F(TOutputJackTest, WithoutAServerMidioutSaysTheRosterIsMissing) {
  // Must come before the output is created, and Start() is left out because it would bring up a
  // server.
  JackServer::PointAtNoServer();
  output = new TOutput(nullptr, title.c_str());  // plays on without an endpoint
  testing::internal::CaptureStdout();
  Post({Mout("recorder:in")});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't find MIDI roster\n");
}

}  // namespace
