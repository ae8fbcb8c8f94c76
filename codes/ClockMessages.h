#pragma once
#include "codes/MessageCodes.h"

// The messages of the hot paths: the step clock's notes, MIDI clock, transport requests and
// lamps, and the output's tempo offsets. Each is made and read only by these functions, so a
// sender and its receiver cannot disagree on a field's name or type: a change to one side
// that the other does not follow fails to compile. A message of the right code that lacks
// its fields reads as false (and is dropped) rather than as 0.
//
// Every one holds numbers only: making, posting and reading it allocates nothing, so the
// clock's real-time thread may make them.

// "non0": sound step `step` (0..15) of every row.
inline BMessage NoteOnMessage(int32 step) {
  BMessage message(MSG_NOTE_ON);
  message.AddInt16(FIELD_STEP, int16(step));
  return message;
}
inline bool ReadNoteOn(const BMessage& message, int32* step) {
  int16 value;
  if (message.what != MSG_NOTE_ON || message.FindInt16(FIELD_STEP, &value) != B_OK) return false;
  *step = value;
  return true;
}

// "nof0": silence the notes the last note-on started.
inline BMessage NoteOffMessage() { return BMessage(MSG_NOTE_OFF); }

// "mclk": send the MIDI system real-time byte `status` (0xf8 clock, 0xfa start, 0xfc stop)
// at `when`, a moment of media time.
inline BMessage MidiClockMessage(uint8 status, bigtime_t when) {
  BMessage message(MSG_MIDI_CLOCK);
  message.AddInt32(FIELD_DATA, status);
  message.AddInt64(FIELD_WHEN, when);
  return message;
}
// False also for a byte that is no system real-time message, or a moment not after 0.
inline bool ReadMidiClock(const BMessage& message, uint8* status, bigtime_t* when) {
  int32 byte;
  int64 moment;
  if (message.what != MSG_MIDI_CLOCK || message.FindInt32(FIELD_DATA, &byte) != B_OK ||
      message.FindInt64(FIELD_WHEN, &moment) != B_OK)
    return false;
  if (byte < 0xf8 || byte > 0xff || moment <= 0) return false;
  *status = uint8(byte);
  *when = moment;
  return true;
}

// "trns": ask the JACK transport to stop, start, or start from its first frame.
enum TransportRequest : int32 {
  kTransportStop = TRANSPORT_STOP,
  kTransportStart = TRANSPORT_START,
  kTransportStartFromZero = TRANSPORT_START_FROM_ZERO,
};
inline BMessage TransportMessage(TransportRequest request) {
  BMessage message(MSG_TRANSPORT);
  message.AddInt32(FIELD_DATA, request);
  return message;
}
inline bool ReadTransport(const BMessage& message, TransportRequest* request) {
  int32 value;
  if (message.what != MSG_TRANSPORT || message.FindInt32(FIELD_DATA, &value) != B_OK) return false;
  if (value < TRANSPORT_STOP || value > TRANSPORT_START_FROM_ZERO) return false;
  *request = TransportRequest(value);
  return true;
}

// "ltmp": the step length, in µs, of the tempo the leader of the transport publishes.
inline BMessage LeadTempoMessage(bigtime_t stepLength) {
  BMessage message(MSG_LEAD_TEMPO);
  message.AddInt64(FIELD_DATA, stepLength);
  return message;
}
inline bool ReadLeadTempo(const BMessage& message, bigtime_t* stepLength) {
  int64 value;
  if (message.what != MSG_LEAD_TEMPO || message.FindInt64(FIELD_DATA, &value) != B_OK)
    return false;
  *stepLength = value;
  return true;
}

// "tem2": row C's tempo offset for the step now sounding (0: none).
inline BMessage TempoOffsetMessage(int32 offset) {
  BMessage message(MSG_TEMPO_OFFSET);
  message.AddInt32(FIELD_DATA, offset);
  return message;
}
inline bool ReadTempoOffset(const BMessage& message, int32* offset) {
  return message.what == MSG_TEMPO_OFFSET && message.FindInt32(FIELD_DATA, offset) == B_OK;
}

// "lpon": light the lamp of step `step`, the step now playing.
inline BMessage LampOnMessage(int32 step) {
  BMessage message(MSG_LAMP_ON);
  message.AddInt16(FIELD_STEP, int16(step));
  return message;
}
inline bool ReadLampOn(const BMessage& message, int32* step) {
  int16 value;
  if (message.what != MSG_LAMP_ON || message.FindInt16(FIELD_STEP, &value) != B_OK) return false;
  *step = value;
  return true;
}
