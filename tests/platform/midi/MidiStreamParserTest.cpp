// The parser of raw MIDI bytes, fed the streams a bad cable, a buggy client or a flood can
// bring: each case lists what comes out, as text, and what it counted.
#include "platform/midi/MidiStreamParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8>;

// The tests feed byte streams to MidiStreamParser and compare the messages that come out, and the
// counts of what was dropped, with what each stream should give. The parser hands each message to
// a Collector, which turns it into a line of text here and also keeps the message itself. Most
// streams are rows of one table, each run on a parser of its own. The last test checks what the
// text leaves out: frame, moment, base and the bytes of a long SysEx.
std::string Text(const MidiMessage& m, const uint8* sysex) {
  const std::string channel = std::to_string(m.channel);
  const std::string d1 = std::to_string(m.data1), d2 = std::to_string(m.data2);
  switch (m.kind) {
    case MidiMessage::kNoteOff: return "off " + channel + " " + d1 + " " + d2;
    case MidiMessage::kNoteOn: return "on " + channel + " " + d1 + " " + d2;
    case MidiMessage::kPolyPressure: return "poly " + channel + " " + d1 + " " + d2;
    case MidiMessage::kControlChange: return "cc " + channel + " " + d1 + " " + d2;
    case MidiMessage::kProgramChange: return "program " + channel + " " + d1;
    case MidiMessage::kChannelPressure: return "pressure " + channel + " " + d1;
    case MidiMessage::kPitchBend: return "bend " + channel + " " + std::to_string(m.value);
    case MidiMessage::kSysEx: {
      // The size counts the F0 and F7 too, so 1000 data bytes read "sysex of 1002". Long ones are
      // not spelled out, which means a row of the table checks their length but not their content.
      if (m.size > 8) return "sysex of " + std::to_string(m.size);
      std::string text = "sysex";
      // Exactly enough for one byte: a space, two hex digits and the terminating zero.
      char hex[4];
      for (uint32 i = 0; i < m.size; i++) {
        snprintf(hex, sizeof hex, " %02X", sysex[i]);
        text += hex;
      }
      return text;
    }
    case MidiMessage::kTimeCode: return "time code " + d1;
    case MidiMessage::kSongPosition: return "song position " + std::to_string(m.value);
    case MidiMessage::kSongSelect: return "song " + d1;
    case MidiMessage::kTuneRequest: return "tune request";
    case MidiMessage::kClock: return "clock";
    case MidiMessage::kStart: return "start";
    case MidiMessage::kContinue: return "continue";
    case MidiMessage::kStop: return "stop";
    case MidiMessage::kActiveSensing: return "sensing";
    case MidiMessage::kReset: return "reset";
  }
  // Reached only by a kind that has no case above; the odd text then fails the comparison instead
  // of passing unnoticed.
  return "?";
}

// Keeps everything the parser delivers, in order. The SysEx bytes are copied during the call, so
// the test does not rely on how long the parser's pointer stays good; only the latest SysEx is
// kept.
struct Collector : MidiStreamParser::Sink {
  void Received(const MidiMessage& message, const uint8* sysex) override {
    texts.push_back(Text(message, sysex));
    messages.push_back(message);
    if (message.kind == MidiMessage::kSysEx) lastSysEx.assign(sysex, sysex + message.size);
  }
  std::vector<std::string> texts;
  std::vector<MidiMessage> messages;
  Bytes lastSysEx;
};

// Builds a SysEx of `dataBytes` + 2 bytes in all, so a caller aiming at a total length passes 2
// less. The modulo keeps each data byte below 0x80, as a higher one would be read as a status and
// cut the SysEx short.
Bytes SysEx(size_t dataBytes) {
  Bytes bytes{0xf0};
  for (size_t i = 0; i < dataBytes; i++) bytes.push_back(uint8(i % 128));
  bytes.push_back(0xf7);
  return bytes;
}

// Makes one chunk of several parts, so that the note after an oversized SysEx arrives in the same
// Feed call and shows that the parser recovers in the middle of a buffer.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One row of the table. The counters come last and default to 0, so a row writes them only when
// something is dropped: a trailing 2 means two stray bytes, 0, 1 one truncated message, and 0, 0,
// 1 one oversized SysEx.
struct Case {
  const char* what;
  // Chunks fed one after another; `delivered`: each is a whole JACK event (EndOfEvent
  // after it), else they are pieces of one stream.
  std::vector<Bytes> chunks;
  bool delivered;
  std::vector<std::string> expected;
  uint64 stray = 0, truncated = 0, oversized = 0;
};

TEST(MidiStreamParser, TurnsEveryStreamIntoItsMessagesAndCountsWhatItDrops) {
  // Expected texts use channels from 1 and joined 14-bit values, low seven bits first: 0xe5, 0, 64
  // is channel 6 with 0 + 64 × 128 = 8192, and 0xf2, 0x10, 0x02 is 16 + 2 × 128 = 272. A note-on
  // of velocity 0 comes out as a note-off of velocity 64.
  const Case cases[] = {
      {"a note on and off", {{0x90, 60, 100, 0x80, 60, 64}}, false,
       {"on 1 60 100", "off 1 60 64"}},
      {"running status", {{0x9f, 60, 100, 62, 101, 64, 0}}, false,
       {"on 16 60 100", "on 16 62 101", "off 16 64 64"}},
      {"a note-on of velocity 0 is a note-off", {{0x93, 70, 0}}, false, {"off 4 70 64"}},
      {"every channel message",
       {{0xa1, 60, 16, 0xb2, 7, 127, 0xc3, 5, 0xd4, 32, 0xe5, 0, 64, 0xe5, 127, 127}}, false,
       {"poly 2 60 16", "cc 3 7 127", "program 4 5", "pressure 5 32", "bend 6 8192",
        "bend 6 16383"}},
      {"running status on one-byte messages", {{0xc0, 1, 2, 3}}, false,
       {"program 1 1", "program 1 2", "program 1 3"}},
      {"real time inside a note", {{0x90, 0xf8, 60, 0xfa, 100}}, false,
       {"clock", "start", "on 1 60 100"}},
      {"real time between running-status notes", {{0x90, 60, 100, 0xf8, 62, 0xfe, 100}}, false,
       {"on 1 60 100", "clock", "sensing", "on 1 62 100"}},
      {"real time inside SysEx", {{0xf0, 0x7e, 0xf8, 0x01, 0xfc, 0xf7}}, false,
       {"clock", "stop", "sysex F0 7E 01 F7"}},
      {"every real-time message", {{0xf8, 0xfa, 0xfb, 0xfc, 0xfe, 0xff}}, false,
       {"clock", "start", "continue", "stop", "sensing", "reset"}},
      {"song position", {{0xf2, 0x10, 0x02}}, false, {"song position 272"}},
      {"song position ends running status", {{0x90, 60, 100, 0xf2, 0, 0, 62, 100}}, false,
       {"on 1 60 100", "song position 0"}, 2},
      {"time code, song select, tune request", {{0xf1, 0x25, 0xf3, 7, 0xf6}}, false,
       {"time code 37", "song 7", "tune request"}},
      {"SysEx ends running status", {{0x90, 60, 100, 0xf0, 1, 0xf7, 62, 100}}, false,
       {"on 1 60 100", "sysex F0 01 F7"}, 2},
      {"data with no status", {{60, 100, 0x90, 60, 100}}, false, {"on 1 60 100"}, 2},
      {"a lone end of SysEx and undefined status bytes", {{0xf7, 0xf4, 0xf5, 0xf9, 0xfd, 0xf8}},
       false, {"clock"}, 5},
      {"a note cut off by another", {{0x90, 60, 0x80, 60, 64}}, false, {"off 1 60 64"}, 0, 1},
      {"a status with no data before another", {{0x90, 0xb0, 7, 100}}, false, {"cc 1 7 100"},
       0, 1},
      {"song position cut off", {{0xf2, 0x10, 0x90, 60, 100}}, false, {"on 1 60 100"}, 0, 1},
      {"SysEx cut off by a note", {{0xf0, 1, 2, 0x90, 60, 100}}, false, {"on 1 60 100"}, 0, 1},
      {"SysEx begun again", {{0xf0, 1, 0xf0, 2, 0xf7}}, false, {"sysex F0 02 F7"}, 0, 1},
      {"a long SysEx", {SysEx(1000)}, false, {"sysex of 1002"}},
      {"SysEx of exactly the limit", {SysEx(MidiStreamParser::kSysExLimit - 2)}, false,
       {"sysex of 65536"}},
      {"SysEx over the limit, and what follows it",
       {Join({SysEx(MidiStreamParser::kSysExLimit - 1), {0x90, 60, 100}})}, false,
       {"on 1 60 100"}, 0, 0, 1},
      {"SysEx far over the limit, cut off", {Join({SysEx(200000), {0x90, 60, 100}})}, false,
       {"on 1 60 100"}, 0, 0, 1},
      {"a stream in pieces", {{0x90}, {60}, {100, 62}, {101}}, false,
       {"on 1 60 100", "on 1 62 101"}},
      {"SysEx in pieces of a stream", {{0xf0, 1}, {2, 3}, {0xf7}}, false,
       {"sysex F0 01 02 03 F7"}},
      // Whole events, as JACK delivers them, not trusted.
      {"events of several messages", {{0x90, 60, 100, 0x80, 60, 64, 0xf8}, {0xf8}}, true,
       {"on 1 60 100", "off 1 60 64", "clock", "clock"}},
      {"a truncated event", {{0x90, 60}, {0x90, 62, 100}}, true, {"on 1 62 100"}, 0, 1},
      {"a truncated event, then running status", {{0x90, 60}, {62, 100}}, true,
       {"on 1 62 100"}, 0, 1},
      {"running status across events", {{0x90, 60, 100}, {62, 100}}, true,
       {"on 1 60 100", "on 1 62 100"}},
      {"a truncated song position event", {{0xf2, 0x10}, {0x10}}, true, {}, 1, 1},
      {"a status byte alone", {{0x90}, {0xf8}}, true, {"clock"}, 0, 1},
      {"SysEx across events", {{0xf0, 1, 2}, {3, 0xf7}}, true, {"sysex F0 01 02 03 F7"}},
      {"an empty event", {{}, {0xfa}}, true, {"start"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new parser and collector for each row, since running status, a half-read message and the
    // counters would otherwise carry over into the next one.
    MidiStreamParser parser;
    Collector out;
    int64 frame = 0;
    for (const Bytes& chunk : c.chunks) {
      parser.Feed(chunk.data(), chunk.size(), frame++, 0, 0, &out);
      // Ending an event gives up a half-read channel message but keeps running status: after
      // {0x90, 60} the end counts one truncated, and {62, 100} still reads as "on 1 62 100". An
      // open SysEx is not given up; it goes on in the next event.
      if (c.delivered) parser.EndOfEvent();
    }
    EXPECT_EQ(out.texts, c.expected);
    // Compared for every row, so one that names no counters also asserts that nothing was dropped.
    EXPECT_EQ(parser.Stray(), c.stray);
    EXPECT_EQ(parser.Truncated(), c.truncated);
    EXPECT_EQ(parser.Oversized(), c.oversized);
  }
}

// A message carries the frame and moment of the bytes that completed it; SysEx bytes come
// out as they went in, over the limit's whole length.
TEST(MidiStreamParser, StampsEachMessageWithTheBytesThatCompletedItAndKeepsSysExIntact) {
  MidiStreamParser parser;
  Collector out;
  // The note is split so that its velocity arrives in the second call. Both it and the clock are
  // completed there, so both must carry frame 960, and nothing may keep the 480 of the note's
  // first bytes.
  const Bytes start{0x90, 60}, end{100, 0xf8};
  parser.Feed(start.data(), start.size(), 480, 10'000, 3, &out);
  parser.Feed(end.data(), end.size(), 960, 20'000, 3, &out);
  ASSERT_EQ(out.texts, (std::vector<std::string>{"on 1 60 100", "clock"}));
  for (const MidiMessage& m : out.messages) {
    EXPECT_EQ(m.frame, 960);
    EXPECT_EQ(m.when, 20'000);
    EXPECT_EQ(m.base, 3);
  }
  // The status byte is put together again from the kind and channel: a note-on on channel 1 gives
  // 0x90.
  EXPECT_EQ(out.messages[0].Status(), 0x90);

  // Two less than the limit, because the F0 and F7 count towards it: this is the longest SysEx the
  // parser still delivers. Its text would give only the size, hence the comparison byte by byte.
  const Bytes longest = SysEx(MidiStreamParser::kSysExLimit - 2);
  parser.Feed(longest.data(), longest.size(), -1, 0, 0, &out);
  EXPECT_EQ(out.lastSysEx, longest);
}

}  // namespace
