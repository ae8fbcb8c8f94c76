#pragma once
#include <atomic>
#include <memory>

#include "platform/app/Messenger.h"
#include "platform/midi/MidiEventRing.h"
#include "platform/midi/MidiMessage.h"
#include "platform/midi/MidiStreamParser.h"

// What an input endpoint receives, on its way from the thread that reads the port (a JACK
// process callback, or the ALSA sequencer's reading looper) to whoever takes it: the bytes
// are parsed on the reading thread (MidiStreamParser), each message goes into a lock-free
// ring (MidiEventRing), a SysEx message's bytes into a byte store beside it, and an eventfd
// wakes a reader that waits.
//
// Nothing on the writer's side allocates, locks or waits: a message the ring cannot hold,
// or a SysEx the store has no room for, is dropped and counted (Dropped). The one system
// call is Wake's eventfd write, made only when the reader has said it waits, so at most
// once per wait. One writer and one reader at a time.
class MidiInputQueue : private MidiStreamParser::Sink {
public:
  static constexpr size_t kCapacity = 4096;        // messages
  static constexpr size_t kSysExRoom = 256 * 1024;  // bytes of SysEx waiting

  MidiInputQueue();
  ~MidiInputQueue() override;
  MidiInputQueue(const MidiInputQueue&) = delete;
  MidiInputQueue& operator=(const MidiInputQueue&) = delete;

  // --- The writer.
  // Bytes that arrived at `frame` (-1 when unknown) and media time `when` of base `base`.
  void Feed(const uint8* bytes, size_t size, int64 frame, bigtime_t when, int32 base) {
    fParser.Feed(bytes, size, frame, when, base, this);
  }
  // The end of one delivered event (see MidiStreamParser::EndOfEvent).
  void EndOfEvent() { fParser.EndOfEvent(); }
  // Forgets a message under way (the source changed).
  void ResetParser() { fParser.Reset(); }
  // After a batch of Feeds: wakes the reader if it waits.
  void Wake();
  // The same from an ordinary thread (a test playing events in): a message to the reader's
  // looper, so that a simulated clock counts the reader as busy before the writer goes on.
  void Notify() const;
  // The service's own buffer overran and dropped an unknown number of events: counted as
  // one dropped message.
  void CountOverrun() { fOverruns.fetch_add(1, std::memory_order_relaxed); }

  // --- The reader.
  // The oldest message; a SysEx message's bytes are copied to `sysex` (up to `room`
  // bytes; its `size` tells how many it had). False when nothing waits.
  bool Take(MidiMessage* message, uint8* sysex = nullptr, size_t room = 0);
  // Readable while the reader is to look again (see MarkWaiting).
  int Fd() const { return fFd; }
  // Before the reader waits on Fd(): it marks itself waiting and looks once more (Empty);
  // when something came meanwhile it takes the mark back (Unmark) and reads on. A writer
  // that finds the mark takes it and wakes the reader.
  void MarkWaiting() { fWaiting.store(true, std::memory_order_seq_cst); }
  void Unmark() { fWaiting.store(false, std::memory_order_seq_cst); }
  // Empties the eventfd once it has woken the reader.
  void DrainWakeups();
  // The looper that reads, for Notify; set before any writer writes.
  void SetReader(const BMessenger& reader) { fReader = reader; }
  static constexpr uint32 kNotice = FourCC("_MIN");

  // --- Any thread.
  bool Empty() const {
    return fTaken.load(std::memory_order_seq_cst) == fPushed.load(std::memory_order_seq_cst);
  }
  // Messages received (those dropped included), and those dropped because the ring or the
  // SysEx store was full (or the service's buffer overran).
  uint64 Received() const { return fReceived.load(std::memory_order_relaxed); }
  uint64 Dropped() const {
    return fRing.Lost() + fSysExDropped.load(std::memory_order_relaxed) +
           fOverruns.load(std::memory_order_relaxed);
  }
  // Bytes the parser dropped: strays, truncated messages, SysEx over its limit.
  uint64 Malformed() const {
    return fParser.Stray() + fParser.Truncated() + fParser.Oversized();
  }
  const MidiStreamParser& Parser() const { return fParser; }

private:
  struct Record {
    MidiMessage message;
    uint64 offset;  // kSysEx: where its bytes begin in the store, counted without wrapping
  };

  void Received(const MidiMessage& message, const uint8* sysex) override;

  MidiStreamParser fParser;
  MidiEventRing<Record, kCapacity> fRing;
  std::unique_ptr<uint8[]> fSysEx;
  // The store's ends, counted without wrapping: the writer's, after its last SysEx, and
  // the reader's, after the last it took. Bytes of a SysEx whose message the ring dropped
  // lie between them until the next SysEx is taken.
  std::atomic<uint64> fSysExWritten{0};
  std::atomic<uint64> fSysExRead{0};
  std::atomic<uint64> fSysExDropped{0};
  std::atomic<uint64> fOverruns{0};
  std::atomic<uint64> fPushed{0};
  std::atomic<uint64> fTaken{0};
  std::atomic<uint64> fReceived{0};
  std::atomic<bool> fWaiting{true};
  int fFd = -1;
  BMessenger fReader;
};
