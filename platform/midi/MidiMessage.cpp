/*
 * Converts a received message to its wire status byte and to and from the fields of a BMessage.
 * The numeric value of the kind is both the index into the status table and the stored field, so
 * the table and the enum must keep the same order and length.
 */
#include "platform/midi/MidiMessage.h"

#include "platform/app/Message.h"
#include "platform/midi/MidiDefs.h"

namespace {

// The status bytes of the kinds, in the order of MidiMessage::Kind.
constexpr uint8 kStatus[] = {0x80, 0x90, 0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0xf0, 0xf1,
                             0xf2, 0xf3, 0xf6, 0xf8, 0xfa, 0xfb, 0xfc, 0xfe, 0xff};
constexpr int32 kKinds = int32(sizeof(kStatus));

}  // namespace

uint8 MidiMessage::Status() const {
  if (int32(kind) >= kKinds) return 0;
  // Channels count from 1 but the wire counts from 0: a note-on for channel 10 gives 0x90 | 9 =
  // 0x99.
  if (IsChannelMessage()) return uint8(kStatus[kind] | ((channel - 1) & 0x0f));
  return kStatus[kind];
}

void MidiMessage::AddTo(BMessage* message, const uint8* sysex) const {
  if (message == nullptr) return;
  message->AddInt32(B_MIDI_KIND_FIELD, kind);
  message->AddInt32(B_MIDI_CHANNEL_FIELD, channel);
  message->AddInt32(B_MIDI_DATA1_FIELD, data1);
  message->AddInt32(B_MIDI_DATA2_FIELD, data2);
  message->AddInt32(B_MIDI_VALUE_FIELD, value);
  message->AddInt64(B_MIDI_FRAME_FIELD, frame);
  message->AddInt64(B_MIDI_WHEN_FIELD, when);
  message->AddInt32(B_MIDI_BASE_FIELD, base);
  if (kind == kSysEx && sysex != nullptr)
    message->AddData(B_MIDI_SYSEX_FIELD, B_RAW_TYPE, sysex, ssize_t(size));
}

status_t MidiMessage::From(const BMessage& message, MidiMessage* midi) {
  if (midi == nullptr) return B_BAD_VALUE;
  int32 kind = -1;
  // Checked as an int32 before the cast to the 8-bit Kind, where 257 would otherwise turn into 1,
  // a valid kind.
  if (message.FindInt32(B_MIDI_KIND_FIELD, &kind) != B_OK || kind < 0 || kind >= kKinds)
    return B_BAD_VALUE;
  MidiMessage read;
  read.kind = Kind(kind);
  read.channel = uint8(message.FindInt32(B_MIDI_CHANNEL_FIELD));
  read.data1 = uint8(message.FindInt32(B_MIDI_DATA1_FIELD));
  read.data2 = uint8(message.FindInt32(B_MIDI_DATA2_FIELD));
  read.value = uint16(message.FindInt32(B_MIDI_VALUE_FIELD));
  read.frame = message.FindInt64(B_MIDI_FRAME_FIELD);
  read.when = message.FindInt64(B_MIDI_WHEN_FIELD);
  read.base = message.FindInt32(B_MIDI_BASE_FIELD);
  const void* data = nullptr;
  ssize_t size = 0;
  // Only the length is read back, not the bytes; it stays 0 when AddTo was given no SysEx data.
  if (read.kind == kSysEx &&
      message.FindData(B_MIDI_SYSEX_FIELD, B_RAW_TYPE, 0, &data, &size) == B_OK)
    read.size = uint32(size);
  *midi = read;
  return B_OK;
}
