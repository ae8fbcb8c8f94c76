#pragma once
#include <atomic>
#include <memory>

#include "platform/midi/MidiMessage.h"

// Turns a stream of raw MIDI bytes into messages, trusting nothing about it:
// - running status: data bytes after a complete channel message repeat its status;
// - real-time bytes (clock F8, start FA, continue FB, stop FC, active sensing FE, reset FF)
//   are messages of their own wherever they come, inside other messages and SysEx too;
// - system common messages (time code F1, song position F2, song select F3, tune request
//   F6) and SysEx end running status;
// - SysEx (F0 ... F7) of any length up to kSysExLimit bytes, F0 and F7 included; a longer
//   one is dropped and counted (Oversized) when its end comes;
// - a message cut off by a status byte (or, for a delivered event, by the event's end:
//   EndOfEvent) is dropped and counted (Truncated); data bytes with no status to belong
//   to, a lone F7 and the undefined F4, F5, F9 and FD are dropped and counted (Stray);
// - a note-on of velocity 0 is a note-off (of velocity 64, as the MIDI standard reads it).
//
// Each message carries the frame and moment given with the bytes that completed it. The
// parser allocates nothing once made (its SysEx buffer is made with it) and takes no lock,
// so a real-time thread may feed it. One thread feeds it; the counts may be read anywhere.
class MidiStreamParser {
public:
  static constexpr size_t kSysExLimit = 65536;

  // Where the messages go, on the feeding thread. `sysex` holds a kSysEx message's `size`
  // bytes (valid during the call only), null for other kinds.
  class Sink {
  public:
    virtual ~Sink() = default;
    virtual void Received(const MidiMessage& message, const uint8* sysex) = 0;
  };

  MidiStreamParser();
  MidiStreamParser(const MidiStreamParser&) = delete;
  MidiStreamParser& operator=(const MidiStreamParser&) = delete;

  // Parses `size` bytes that arrived at `frame` (-1 when unknown) and media time `when` of
  // base `base`.
  void Feed(const uint8* bytes, size_t size, int64 frame, bigtime_t when, int32 base,
            Sink* sink);
  // The end of one delivered event (a JACK MIDI event): an unfinished channel or system
  // common message in it is truncated. Running status and an open SysEx go on into the
  // next event.
  void EndOfEvent();
  // Forgets everything under way (a source reconnected).
  void Reset();

  uint64 Stray() const { return fStray.load(std::memory_order_relaxed); }
  uint64 Truncated() const { return fTruncated.load(std::memory_order_relaxed); }
  uint64 Oversized() const { return fOversized.load(std::memory_order_relaxed); }

private:
  void Status(uint8 byte, const MidiMessage& stamp, Sink* sink);
  void Data(uint8 byte, const MidiMessage& stamp, Sink* sink);
  void Complete(const MidiMessage& stamp, Sink* sink);
  // A message under way is cut off.
  void CutOff();
  static void Count(std::atomic<uint64>& counter) {
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }

  // The status of the message being collected, or the running status; 0 for none.
  uint8 fStatus = 0;
  uint8 fData[2] = {0, 0};
  uint8 fNeed = 0;        // data bytes fStatus takes
  uint8 fHave = 0;        // data bytes collected so far
  bool fPending = false;  // a message has begun and is not complete
  bool fInSysEx = false;
  bool fSysExTooLong = false;
  size_t fSysExSize = 0;
  std::unique_ptr<uint8[]> fSysEx;
  std::atomic<uint64> fStray{0};
  std::atomic<uint64> fTruncated{0};
  std::atomic<uint64> fOversized{0};
};
