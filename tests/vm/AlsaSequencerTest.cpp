// The ALSA sequencer endpoint under a real kernel. These tests run inside the test machine
// (run-vm.sh), where the kernel's sequencer, its MIDI Through port and four virtual MIDI
// cables are loaded and no JACK server runs. The machine is emulated in software, so its
// timing means nothing: the tests check the order and completeness of what arrives, never
// when it arrives.

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "codes/MessageCodes.h"
#include "harness/Eventually.h"
#include "platform/interface/MenuField.h"
#include "platform/midi/AlsaMidiBackend.h"
#include "platform/midi/AlsaProducerPort.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/MidiLocalProducer.h"
#include "harness/midi/RecordingSynth.h"
#include "tests/panel/HeadlessInstrument.h"
#include "tests/panel/PanelPoints.h"
#include "tests/vm/VirmidiTap.h"

namespace {

using namespace PanelPoints;
using Strings = std::vector<std::string>;

const std::string kThrough = "Midi Through:Midi Through Port-0";
std::string Virmidi(int n) {
  return "Virtual Raw MIDI 0-" + std::to_string(n) + ":VirMIDI 0-" + std::to_string(n);
}

constexpr BPoint kTop(0, -9);     // a knob turned to 63
constexpr BPoint kRight(9, 0);    // 108
constexpr BPoint kLeft(-9, 0);    // 18
constexpr BPoint kDutyKnob(100, 130);

struct SequencerPort {
  std::string client, port;
  unsigned caps;
  int clientId, portId;
  int readers;  // subscribers reading from the port
};

// Every port of the sequencer, as another program sees them.
std::vector<SequencerPort> SequencerPorts() {
  std::vector<SequencerPort> ports;
  snd_seq_t* seq;
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) return ports;
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* port;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    snd_seq_port_info_set_client(port, snd_seq_client_info_get_client(client));
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0)
      ports.push_back({snd_seq_client_info_get_name(client), snd_seq_port_info_get_name(port),
                       snd_seq_port_info_get_capability(port),
                       snd_seq_client_info_get_client(client), snd_seq_port_info_get_port(port),
                       snd_seq_port_info_get_read_use(port)});
  }
  snd_seq_close(seq);
  return ports;
}

// Subscribes one port to another, as aconnect does, from a client of the test's own.
bool Subscribe(const SequencerPort& from, int toClient, int toPort) {
  snd_seq_t* seq;
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) return false;
  snd_seq_port_subscribe_t* subscription;
  snd_seq_port_subscribe_alloca(&subscription);
  snd_seq_addr_t sender{uint8(from.clientId), uint8(from.portId)};
  snd_seq_addr_t dest{uint8(toClient), uint8(toPort)};
  snd_seq_port_subscribe_set_sender(subscription, &sender);
  snd_seq_port_subscribe_set_dest(subscription, &dest);
  bool done = snd_seq_subscribe_port(seq, subscription) >= 0;
  snd_seq_close(seq);
  return done;
}

const SequencerPort* FindPort(const std::vector<SequencerPort>& ports, const std::string& full) {
  for (const SequencerPort& p : ports)
    if (p.client + ":" + p.port == full) return &p;
  return nullptr;
}

std::string Title() { return "Q # " + std::to_string(getpid()); }

class AlsaInstrumentTest : public ::testing::Test {
protected:
  void SetUp() override {
    SynthBackend::Install(&synth);
    MidiBackend::Install(nullptr);
  }
  void TearDown() override { SynthBackend::Install(nullptr); }

  // Row B plays `notes` (knob offset, value) on its first steps into `input`.
  void PlayRowBInto(HeadlessInstrument& instrument, const std::string& input,
                    std::initializer_list<std::pair<BPoint, int32>> notes) {
    ASSERT_TRUE(instrument.WaitReady());
    int step = 0;
    for (auto [offset, value] : notes)
      ASSERT_TRUE(instrument.TurnKnob(StepKnob(2, step++) + offset, instrument.outputLog,
                                      MSG_VOLUME, value));
    Strings listed = instrument.ChooseFromMenu(kMidiOutMenu, input.c_str());
    ASSERT_NE(std::find(listed.begin(), listed.end(), input), listed.end()) << input;
    instrument.ChooseFromMenu(RowMenu(2), "midiout");
    ASSERT_TRUE(instrument.outputLog.WaitForCount(MSG_INSTRUMENT, 1));
  }

  RecordingSynth synth;
};

TEST(AlsaSequencerTest, WithoutJackTheEndpointIsASequencerPortOthersCanSubscribeTo) {
  MidiBackend::Install(nullptr);
  ASSERT_NE(dynamic_cast<AlsaMidiBackend*>(MidiBackend::Current()), nullptr)
      << "with no JACK server the ALSA sequencer publishes";
  auto* producer = new BMidiLocalProducer((Title() + " output").c_str());
  ASSERT_EQ(producer->Register(), 0);

  std::vector<SequencerPort> ports = SequencerPorts();
  const SequencerPort* ours = FindPort(ports, Title() + ":" + Title() + " output");
  ASSERT_NE(ours, nullptr);
  const unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
  EXPECT_EQ(ours->caps & readable, readable);
  EXPECT_EQ(ours->caps & SND_SEQ_PORT_CAP_WRITE, 0u) << "an output only";
  int portsOfOurs = 0;
  for (const SequencerPort& p : ports) portsOfOurs += p.clientId == ours->clientId;
  EXPECT_EQ(portsOfOurs, 1);

  // Subscribed by another program to a virtual cable, its notes come out at the far end.
  VirmidiTap tap;
  ASSERT_TRUE(tap.Open(1));
  const SequencerPort* cable = FindPort(ports, Virmidi(1));
  ASSERT_NE(cable, nullptr);
  ASSERT_TRUE(Subscribe(*ours, cable->clientId, cable->portId));
  producer->SprayNoteOn(3, 60, 100);
  producer->SprayPitchBend(3, 0, 64);
  producer->SprayNoteOff(3, 60, 127);
  ASSERT_TRUE(tap.WaitForCount(3, 10'000'000));
  EXPECT_EQ(tap.Messages(), (std::vector<VirmidiTap::Message>{
                                {0x92, 60, 100}, {0xe2, 0, 64}, {0x82, 60, 127}}));

  // A clock byte at the moment of a note goes out before it.
  const bigtime_t moment = system_time() + 50'000;
  set_logical_time(moment);
  producer->SprayNoteOn(3, 62, 90);
  producer->SpraySystemRealTime(0xf8, moment);
  clear_logical_time();
  ASSERT_TRUE(tap.WaitForCount(5, 10'000'000));
  EXPECT_EQ(tap.Messages()[3], (VirmidiTap::Message{0xf8, 0, 0}));
  EXPECT_EQ(tap.Messages()[4], (VirmidiTap::Message{0x92, 62, 90}));

  // Withdrawn while an event still waits in its queue, the port lets that event go first.
  set_logical_time(system_time() + 200'000);
  producer->SprayNoteOff(3, 62, 127);
  clear_logical_time();
  producer->Unregister();
  EXPECT_EQ(FindPort(SequencerPorts(), Title() + ":" + Title() + " output"), nullptr);
  ASSERT_TRUE(tap.WaitForCount(6, 10'000'000));
  EXPECT_EQ(tap.Messages()[5], (VirmidiTap::Message{0x82, 62, 127}));
  producer->Release();
}

TEST(AlsaSequencerTest, AFullOutputPoolDropsAndCountsInsteadOfWaiting) {
  AlsaMidiBackend backend;
  std::unique_ptr<MidiProducerPort> made = backend.CreateProducer((Title() + " output").c_str());
  auto* port = static_cast<AlsaProducerPort*>(made.get());
  ASSERT_EQ(port->Register(BMessage()), 0);
  // Far ahead, the events stay in the kernel's pool; a sender that waited for room would
  // wait ten seconds per event.
  constexpr int kSent = 3 * AlsaProducerPort::kOutputPool;
  MidiEvent event;
  event.when = system_time() + 10'000'000;
  for (int i = 0; i < kSent; i++) {
    event.data1 = uint8(i % 128);
    port->Send(event);
  }
  EXPECT_GE(port->Lost(), uint64(kSent - AlsaProducerPort::kOutputPool));
  EXPECT_LT(port->Lost(), uint64(kSent));
  port->Unregister();
}

TEST_F(AlsaInstrumentTest, MidiConnectionMenuListsTheWritablePortsOfOthers) {
  HeadlessInstrument instrument(HeadlessInstrument::Options{false, false});
  ASSERT_TRUE(instrument.WaitReady());
  // Not the system's timer and announce ports, not the instrument's own output.
  EXPECT_EQ(instrument.ChooseFromMenu(kMidiOutMenu, nullptr),
            (Strings{"none", kThrough, Virmidi(0), Virmidi(1), Virmidi(2), Virmidi(3)}));
}

TEST_F(AlsaInstrumentTest, RepeatRunArrivesAtAVirtualCableAsOrderedNotePairs) {
  VirmidiTap tap;
  ASSERT_TRUE(tap.Open(0));
  HeadlessInstrument instrument;
  ASSERT_NO_FATAL_FAILURE(
      PlayRowBInto(instrument, Virmidi(0), {{kTop, 63}, {kRight, 108}, {kLeft, 18}}));
  instrument.Click(kStartStop);  // the selector starts at Repeat
  // Two times round the sixteen steps: six notes, each on and off.
  for (size_t seen = 1; tap.Notes(2).size() < 12 && tap.WaitForCount(seen, 20'000'000); seen++) {
  }
  instrument.Click(kStartStop);
  ASSERT_TRUE(instrument.outputLog.WaitForCount(MSG_STOP, 1));
  tap.ReadUntilQuiet(1'000'000, 10'000'000);

  Strings notes = tap.Notes(2);
  ASSERT_GE(notes.size(), 12u);
  ASSERT_EQ(notes.size() % 2, 0u) << "every note-on has its note-off";
  const Strings loop = {"on 63", "off 63", "on 108", "off 108", "on 18", "off 18"};
  for (size_t i = 0; i < notes.size(); i++) EXPECT_EQ(notes[i], loop[i % loop.size()]) << i;
}

TEST_F(AlsaInstrumentTest, QuittingDuringAHeldNoteLeavesNoNoteHanging) {
  VirmidiTap tap;
  ASSERT_TRUE(tap.Open(2));
  Strings notes;
  {
    HeadlessInstrument instrument;
    ASSERT_NO_FATAL_FAILURE(PlayRowBInto(instrument, Virmidi(2), {{kTop, 63}}));
    // The gate stays open most of the step, so the quit comes while the note sounds.
    ASSERT_TRUE(instrument.TurnKnob(kDutyKnob + kRight, instrument.clockLog, MSG_DUTY, 108));
    instrument.Click(kStartStop);
    for (size_t seen = 1; tap.WaitForCount(seen, 20'000'000); seen++)
      if (!tap.Notes(2).empty() && tap.Notes(2).back() == "on 63") break;
    notes = tap.Notes(2);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(), "on 63") << "the quit should come during a held note";
    instrument.Close();
  }
  tap.ReadUntilQuiet(1'000'000, 10'000'000);
  notes = tap.Notes(2);
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back(), "off 63");
  int sounding = 0;
  for (const std::string& n : notes) sounding += n.rfind("on ", 0) == 0 ? 1 : -1;
  EXPECT_EQ(sounding, 0);
}

TEST_F(AlsaInstrumentTest, AnInputThatVanishesIsReportedAndTheInstrumentPlaysOn) {
  // A device of its own, which goes as an unplugged USB keyboard does: its client and port
  // leave the sequencer.
  snd_seq_t* device;
  ASSERT_GE(snd_seq_open(&device, "default", SND_SEQ_OPEN_INPUT, 0), 0);
  snd_seq_set_client_name(device, "USB Keyboard");
  ASSERT_GE(snd_seq_create_simple_port(device, "MIDI 1",
                                       SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE),
            0);
  const std::string keyboard = "USB Keyboard:MIDI 1";

  HeadlessInstrument instrument;
  ASSERT_NO_FATAL_FAILURE(PlayRowBInto(instrument, keyboard, {{kTop, 63}}));
  instrument.Click(kStartStop);
  ASSERT_TRUE(instrument.outputLog.WaitForCount(MSG_NOTE_ON, 2));
  snd_seq_close(device);

  testing::internal::CaptureStderr();
  EXPECT_EQ(instrument.ChooseFromMenu(kMidiOutMenu, nullptr),
            (Strings{"none", kThrough, Virmidi(0), Virmidi(1), Virmidi(2), Virmidi(3)}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "MIDI input " + keyboard + " has gone\n");
  auto* field = dynamic_cast<BMenuField*>(instrument.Window()->FindView("midiout"));
  ASSERT_NE(field, nullptr);
  EXPECT_STREQ(field->MenuLabel(), "none");

  // The run goes on, and another input can be chosen.
  const size_t before = instrument.outputLog.Only(MSG_NOTE_ON).size();
  ASSERT_TRUE(instrument.outputLog.WaitForCount(MSG_NOTE_ON, int32(before + 2)));
  instrument.ChooseFromMenu(kMidiOutMenu, kThrough.c_str());
  ASSERT_TRUE(instrument.outputLog.WaitForCount(MSG_MIDI_OUT, 3));
  const std::string ours = Title() + ":" + Title() + " output";
  auto readers = [&] {
    const std::vector<SequencerPort> ports = SequencerPorts();
    const SequencerPort* port = FindPort(ports, ours);
    return port != nullptr ? port->readers : -1;
  };
  Eventually([&] { return readers() != 0; }, 5000);
  EXPECT_EQ(readers(), 1);
}

}  // namespace
