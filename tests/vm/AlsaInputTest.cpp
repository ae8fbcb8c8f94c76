// The input endpoint on the ALSA sequencer under a real kernel, inside the test machine
// (run-vm.sh), where no JACK server runs. Its timing means nothing there: the tests check
// the order and completeness of what arrives, never when.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/app/Messenger.h"
#include "platform/midi/AlsaMidiBackend.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/MidiConsumer.h"
#include "platform/midi/MidiDefs.h"
#include "platform/midi/MidiLocalConsumer.h"
#include "platform/midi/MidiMessage.h"
#include "platform/midi/MidiProducer.h"
#include "platform/midi/MidiRoster.h"
#include "tests/platform/midi/MidiEventTarget.h"
#include "tests/support/MessageRecorder.h"

namespace {

using Bytes = std::vector<uint8>;
using Strings = std::vector<std::string>;

// The process id keeps the name apart from other copies, so the first test can recognise this
// process's own endpoints in a list by searching for it.
std::string Title() { return "Q # " + std::to_string(getpid()); }

// What arrived, as text: "on 3 60 100", "clock", "sysex 1002", ...
std::string Text(const MidiMessage& m) {
  const std::string c = std::to_string(m.channel), d1 = std::to_string(m.data1),
                    d2 = std::to_string(m.data2);
  switch (m.kind) {
    case MidiMessage::kNoteOn: return "on " + c + " " + d1 + " " + d2;
    case MidiMessage::kNoteOff: return "off " + c + " " + d1 + " " + d2;
    case MidiMessage::kControlChange: return "cc " + c + " " + d1 + " " + d2;
    case MidiMessage::kPitchBend: return "bend " + c + " " + std::to_string(m.value);
    case MidiMessage::kSysEx: return "sysex " + std::to_string(m.size);
    case MidiMessage::kSongPosition: return "song position " + std::to_string(m.value);
    case MidiMessage::kClock: return "clock";
    case MidiMessage::kStart: return "start";
    case MidiMessage::kStop: return "stop";
    // A kind without a text of its own still shows up as its number, so an unexpected message
    // fails the comparison of lists instead of vanishing from it.
    default: return "kind " + std::to_string(int(m.kind));
  }
}

// `texts` and `messages` run in step, one item per event. `sysex` has an item only for events that
// carry a data field, so its indexes differ: nine events with one SysEx among them give nine texts
// and one `sysex` item.
struct Arrived {
  Strings texts;
  std::vector<Bytes> sysex;
  std::vector<MidiMessage> messages;
};

Arrived Read(const MessageRecorder& log) {
  Arrived arrived;
  for (const MessageRecorder::Entry& entry : log.Only(B_MIDI_EVENT)) {
    MidiMessage m;
    EXPECT_EQ(MidiMessage::From(entry.message, &m), B_OK);
    arrived.texts.push_back(Text(m));
    arrived.messages.push_back(m);
    const void* data = nullptr;
    ssize_t size = 0;
    // The data belongs to an entry of the temporary list the loop runs over, so the bytes are
    // copied out before that list goes.
    if (entry.message.FindData(B_MIDI_SYSEX_FIELD, B_RAW_TYPE, 0, &data, &size) == B_OK)
      arrived.sysex.emplace_back(static_cast<const uint8*>(data),
                                 static_cast<const uint8*>(data) + size);
  }
  return arrived;
}

// Builds a SysEx of `total` bytes, its two frame bytes included; `total` must be at least 2. The
// body counts up and wraps at 128, because a byte of 0x80 or more would be read as a status byte.
// The ramp also makes lost or swapped pieces visible: with 1002 bytes, byte 127 is 127, byte 128
// is 0 and byte 1001 is 0xf7.
Bytes SysEx(size_t total) {
  Bytes bytes(total);
  for (size_t i = 0; i < total; i++) bytes[i] = uint8(i % 128);
  bytes.front() = 0xf0;
  bytes.back() = 0xf7;
  return bytes;
}

// A keyboard of the test's own: a sequencer client with one port others read from.
class Keyboard {
public:
  ~Keyboard() { Close(); }
  bool Open() {
    if (snd_seq_open(&fSeq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) return false;
    snd_seq_set_client_name(fSeq, "Test Keyboard");
    // The two capabilities let other clients read from the port and subscribe to it. Client and
    // port name together give the "Test Keyboard:MIDI 1" that the test looks for.
    fPort = snd_seq_create_simple_port(fSeq, "MIDI 1",
                                       SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE);
    return fPort >= 0;
  }
  void Close() {
    if (fSeq != nullptr) snd_seq_close(fSeq);
    // Clearing the pointer lets the destructor run after an explicit Close(), and lets Open() be
    // called again on the same object.
    fSeq = nullptr;
  }
  // Sends at once to every subscriber.
  void Send(snd_seq_event_t ev) {
    // `ev` is a copy, so the addressing set here leaves the caller's event as it was. Direct
    // events skip the sequencer's queues, and the direct output skips the library's buffer, so no
    // drain is needed.
    snd_seq_ev_set_source(&ev, fPort);
    snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    snd_seq_event_output_direct(fSeq, &ev);
  }
  static snd_seq_event_t Note(int channel, int note, int velocity) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    // The sequencer counts channels from 0 and the tests' texts from 1: channel 3 is sent as 2 and
    // is expected back as "on 3 ...".
    snd_seq_ev_set_noteon(&ev, channel - 1, note, velocity);
    return ev;
  }

private:
  snd_seq_t* fSeq = nullptr;
  int fPort = -1;
};

std::vector<std::string> RosterProducers() {
  std::vector<std::string> names;
  int32 id = 0;
  // NextProducer() moves `id` on with each call, and each producer it returns is released here
  // once its name is copied.
  while (BMidiProducer* producer = BMidiRoster::MidiRoster()->NextProducer(&id)) {
    names.push_back(producer->Name());
    producer->Release();
  }
  return names;
}

class AlsaInputTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The backend has to be in place before the input registers, since registration is meant to go
    // through it.
    MidiBackend::Install(&backend);
    input = new BMidiLocalConsumer((Title() + " input").c_str());
    ASSERT_EQ(input->Register(), 0);
    target = new MidiEventTarget(&log);
    input->SetTarget(BMessenger(target));
  }
  void TearDown() override {
    input->Release();
    target->Quit();
    // `backend` is a member of the fixture, so it is uninstalled here, before it is destroyed, and
    // after the input has been released.
    MidiBackend::Install(nullptr);
  }
  status_t ConnectFrom(const std::string& name) {
    auto* source = new BMidiProducer(name.c_str(), 0);
    const status_t status = input->Connect(source);
    // The local reference is given up whether or not the connection succeeded; the status was
    // taken first.
    source->Release();
    return status;
  }

  AlsaMidiBackend backend;
  MessageRecorder log;
  BMidiLocalConsumer* input = nullptr;
  MidiEventTarget* target = nullptr;
};

// Another client's events arrive in order, each a message with its moment; the client ends
// and starts again, and the input, which kept its name, is connected to it again.
TEST_F(AlsaInputTest, ASourcesEventsArriveInOrderAndItIsFoundAgainByName) {
  const std::string ours = Title() + ":" + Title() + " input";
  Keyboard keyboard;
  ASSERT_TRUE(keyboard.Open());
  const Strings sources = RosterProducers();
  EXPECT_NE(std::find(sources.begin(), sources.end(), "Test Keyboard:MIDI 1"), sources.end());
  for (const std::string& name : sources) EXPECT_EQ(name.find(Title()), std::string::npos);
  int32 id = 0;
  while (BMidiConsumer* consumer = BMidiRoster::MidiRoster()->NextConsumer(&id)) {
    EXPECT_NE(consumer->Name(), ours) << "the copy's own input is not a destination";
    consumer->Release();
  }
  // Events go only to the ports subscribed at that moment, so the connection must stand before the
  // first one is sent.
  ASSERT_EQ(ConnectFrom("Test Keyboard:MIDI 1"), 0);

  const Bytes sysex = SysEx(1002);
  snd_seq_event_t ev;
  keyboard.Send(Keyboard::Note(3, 60, 100));
  // A note-on with velocity 0 means note-off in MIDI; it is expected as "off 3 60 64", with 64 as
  // the release velocity.
  keyboard.Send(Keyboard::Note(3, 60, 0));
  snd_seq_ev_clear(&ev);
  snd_seq_ev_set_controller(&ev, 0, 7, 127);
  keyboard.Send(ev);
  snd_seq_ev_clear(&ev);
  // The sequencer's bend runs from -8192 to 8191 around 0, while the message's value has its
  // centre at 8192, so 0 on channel 1 is expected as "bend 2 8192".
  snd_seq_ev_set_pitchbend(&ev, 1, 0);
  keyboard.Send(ev);
  snd_seq_ev_clear(&ev);
  ev.type = SND_SEQ_EVENT_CLOCK;
  keyboard.Send(ev);
  ev.type = SND_SEQ_EVENT_START;
  keyboard.Send(ev);
  snd_seq_ev_clear(&ev);
  ev.type = SND_SEQ_EVENT_SONGPOS;
  ev.data.control.value = 272;
  keyboard.Send(ev);
  snd_seq_ev_clear(&ev);
  // The event holds a pointer to the bytes, not the bytes themselves, so `sysex` must stay alive
  // until Send() returns.
  snd_seq_ev_set_sysex(&ev, sysex.size(), const_cast<uint8*>(sysex.data()));
  keyboard.Send(ev);
  snd_seq_ev_clear(&ev);
  ev.type = SND_SEQ_EVENT_STOP;
  keyboard.Send(ev);

  const Strings expected = {"on 3 60 100",     "off 3 60 64", "cc 1 7 127",
                            "bend 2 8192",     "clock",       "start",
                            "song position 272", "sysex 1002", "stop"};
  // The timeout is in microseconds, so this waits up to 30 seconds. Stopping here on failure
  // matters, as the lines below index into what arrived.
  ASSERT_TRUE(log.WaitForCount(B_MIDI_EVENT, int32(expected.size()), 30'000'000));
  Arrived arrived = Read(log);
  EXPECT_EQ(arrived.texts, expected);
  ASSERT_EQ(arrived.sysex.size(), 1u);
  EXPECT_EQ(arrived.sysex[0], sysex);
  for (size_t i = 0; i < arrived.messages.size(); i++) {
    EXPECT_EQ(arrived.messages[i].frame, -1);
    if (i > 0) {
      // Equal moments are allowed: only going backwards would break the order.
      EXPECT_GE(arrived.messages[i].when, arrived.messages[i - 1].when);
    }
  }

  // The keyboard unplugged and plugged in again: a new client of the same name.
  keyboard.Close();
  ASSERT_TRUE(keyboard.Open());
  bool back = false;
  // A note sent before the input is subscribed again reaches nobody, so a new one is sent on each
  // round until one arrives. 300 rounds of up to 100 ms give about 30 seconds. The log still holds
  // the nine earlier events, so the tenth, at index 9, is the first note after the return.
  for (int i = 0; i < 300 && !back; i++) {
    keyboard.Send(Keyboard::Note(5, 64, 90));
    back = log.WaitForCount(B_MIDI_EVENT, int32(expected.size()) + 1, 100'000);
  }
  ASSERT_TRUE(back) << "not connected again";
  EXPECT_EQ(Read(log).texts[expected.size()], "on 5 64 90");
  EXPECT_EQ(input->Malformed(), 0u);
  EXPECT_EQ(input->Dropped(), 0u);
}

// Raw bytes through a virtual cable (the kernel parses them into sequencer events, SysEx in
// pieces) come out as the messages they were: running status, a clock inside a note, a
// long SysEx whole.
TEST_F(AlsaInputTest, RawBytesThroughAVirtualCableArriveAsTheirMessages) {
  ASSERT_EQ(ConnectFrom("Virtual Raw MIDI 0-1:VirMIDI 0-1"), 0);
  snd_rawmidi_t* cable = nullptr;
  // The null first argument opens the cable for output only. Device 1 of the card is the raw end
  // of the sequencer port connected above.
  ASSERT_GE(snd_rawmidi_open(nullptr, &cable, "hw:VirMIDI,1", 0), 0);
  const Bytes sysex = SysEx(3000);
  // 62, 101 has no status byte and relies on the 0x90 before it. The clock 0xf8 falls between a
  // status byte and its data, so it is expected ahead of the note it interrupts: "clock", then "on
  // 1 64 102".
  Bytes bytes = {0x90, 60, 100, 62, 101, 0x90, 0xf8, 64, 102};
  bytes.insert(bytes.end(), sysex.begin(), sysex.end());
  // A song position carries its low seven bits first: 0x10 + 0x02 * 128 = 272. Start and stop
  // follow as single bytes.
  for (uint8 b : {0xf2, 0x10, 0x02, 0xfa, 0xfc}) bytes.push_back(b);
  ASSERT_EQ(snd_rawmidi_write(cable, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  // Waits until the bytes written have left the device's output buffer.
  snd_rawmidi_drain(cable);
  const Strings expected = {"on 1 60 100", "on 1 62 101",       "clock", "on 1 64 102",
                            "sysex 3000",  "song position 272", "start", "stop"};
  ASSERT_TRUE(log.WaitForCount(B_MIDI_EVENT, int32(expected.size()), 30'000'000));
  Arrived arrived = Read(log);
  EXPECT_EQ(arrived.texts, expected);
  ASSERT_EQ(arrived.sysex.size(), 1u);
  EXPECT_EQ(arrived.sysex[0], sysex);
  snd_rawmidi_close(cable);
}

}  // namespace
