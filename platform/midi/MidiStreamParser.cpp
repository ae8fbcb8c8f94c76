#include "platform/midi/MidiStreamParser.h"

namespace {

// The kinds of channel messages by the high nibble of their status, 0x80 to 0xe0.
constexpr MidiMessage::Kind kChannelKinds[] = {
    MidiMessage::kNoteOff,       MidiMessage::kNoteOn,           MidiMessage::kPolyPressure,
    MidiMessage::kControlChange, MidiMessage::kProgramChange,    MidiMessage::kChannelPressure,
    MidiMessage::kPitchBend};

}  // namespace

// The buffer is written through once here, so that the real-time thread that feeds the
// parser never takes a page fault on its first SysEx.
MidiStreamParser::MidiStreamParser() : fSysEx(new uint8[kSysExLimit]()) {}

void MidiStreamParser::Reset() {
  fStatus = 0;
  fNeed = fHave = 0;
  fPending = false;
  fInSysEx = false;
  fSysExTooLong = false;
  fSysExSize = 0;
}

void MidiStreamParser::Feed(const uint8* bytes, size_t size, int64 frame, bigtime_t when,
                            int32 base, Sink* sink) {
  if (bytes == nullptr || sink == nullptr) return;
  MidiMessage stamp;
  stamp.frame = frame;
  stamp.when = when;
  stamp.base = base;
  for (size_t i = 0; i < size; i++) {
    const uint8 byte = bytes[i];
    if (byte >= 0xf8) {
      // Real time: a message of its own, wherever it comes; nothing under way is touched.
      MidiMessage message = stamp;
      switch (byte) {
        case 0xf8: message.kind = MidiMessage::kClock; break;
        case 0xfa: message.kind = MidiMessage::kStart; break;
        case 0xfb: message.kind = MidiMessage::kContinue; break;
        case 0xfc: message.kind = MidiMessage::kStop; break;
        case 0xfe: message.kind = MidiMessage::kActiveSensing; break;
        case 0xff: message.kind = MidiMessage::kReset; break;
        default:  // F9 and FD are undefined
          Count(fStray);
          continue;
      }
      sink->Received(message, nullptr);
    } else if (byte & 0x80) {
      Status(byte, stamp, sink);
    } else {
      Data(byte, stamp, sink);
    }
  }
}

void MidiStreamParser::EndOfEvent() {
  if (!fPending) return;
  CutOff();
}

void MidiStreamParser::CutOff() {
  Count(fTruncated);
  fPending = false;
  fHave = 0;
  // Running status survives only a channel message.
  if (fStatus >= 0xf0) fStatus = 0;
}

void MidiStreamParser::Status(uint8 byte, const MidiMessage& stamp, Sink* sink) {
  if (fInSysEx) {
    fInSysEx = false;
    if (byte == 0xf7) {
      if (fSysExTooLong) {
        Count(fOversized);
        return;
      }
      fSysEx[fSysExSize++] = 0xf7;
      MidiMessage message = stamp;
      message.kind = MidiMessage::kSysEx;
      message.size = uint32(fSysExSize);
      sink->Received(message, fSysEx.get());
      return;
    }
    // Cut off by another status byte.
    Count(fSysExTooLong ? fOversized : fTruncated);
  } else if (fPending) {
    CutOff();
  }
  fPending = false;
  fHave = 0;
  if (byte < 0xf0) {
    fStatus = byte;
    const uint8 high = byte & 0xf0;
    fNeed = (high == 0xc0 || high == 0xd0) ? 1 : 2;
    fPending = true;
    return;
  }
  // System common and exclusive messages end running status.
  fStatus = 0;
  switch (byte) {
    case 0xf0:
      fInSysEx = true;
      fSysExTooLong = false;
      fSysEx[0] = 0xf0;
      fSysExSize = 1;
      break;
    case 0xf1:
    case 0xf3:
      fStatus = byte;
      fNeed = 1;
      fPending = true;
      break;
    case 0xf2:
      fStatus = byte;
      fNeed = 2;
      fPending = true;
      break;
    case 0xf6: {
      MidiMessage message = stamp;
      message.kind = MidiMessage::kTuneRequest;
      sink->Received(message, nullptr);
      break;
    }
    default:  // F7 outside SysEx, and the undefined F4 and F5
      Count(fStray);
      break;
  }
}

void MidiStreamParser::Data(uint8 byte, const MidiMessage& stamp, Sink* sink) {
  if (fInSysEx) {
    // Room is kept for the closing F7.
    if (fSysExSize + 1 < kSysExLimit)
      fSysEx[fSysExSize++] = byte;
    else
      fSysExTooLong = true;
    return;
  }
  if (fStatus == 0) {
    Count(fStray);
    return;
  }
  fData[fHave++] = byte;
  fPending = true;
  if (fHave < fNeed) return;
  Complete(stamp, sink);
}

void MidiStreamParser::Complete(const MidiMessage& stamp, Sink* sink) {
  MidiMessage message = stamp;
  message.data1 = fData[0];
  message.data2 = fNeed > 1 ? fData[1] : 0;
  fHave = 0;
  fPending = false;
  if (fStatus < 0xf0) {
    message.kind = kChannelKinds[(fStatus >> 4) - 8];
    message.channel = uint8((fStatus & 0x0f) + 1);
    if (message.kind == MidiMessage::kNoteOn && message.data2 == 0) {
      message.kind = MidiMessage::kNoteOff;
      message.data2 = 64;
    }
    if (message.kind == MidiMessage::kPitchBend)
      message.value = uint16(message.data1 | (message.data2 << 7));
    sink->Received(message, nullptr);
    return;  // the status runs on
  }
  switch (fStatus) {
    case 0xf1: message.kind = MidiMessage::kTimeCode; break;
    case 0xf2:
      message.kind = MidiMessage::kSongPosition;
      message.value = uint16(message.data1 | (message.data2 << 7));
      break;
    default: message.kind = MidiMessage::kSongSelect; break;
  }
  fStatus = 0;
  sink->Received(message, nullptr);
}
