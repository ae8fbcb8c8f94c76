/*
 * Carries parsed MIDI messages from one writing thread to one reading thread. Received puts a
 * SysEx's bytes into a circular store before it pushes the record that points at them, so a record
 * the reader sees has its bytes in place. Take copies both out, then gives the room back.
 */
#include "platform/midi/MidiInputQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

// The store is written through once here (zeroed), so that the writer never takes a page
// fault on it.
MidiInputQueue::MidiInputQueue()
    : fSysEx(new uint8[kSysExRoom]()), fFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

MidiInputQueue::~MidiInputQueue() {
  if (fFd >= 0) close(fFd);
}

void MidiInputQueue::Received(const MidiMessage& message, const uint8* sysex) {
  fReceived.store(fReceived.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  Record record;
  record.message = message;
  record.offset = 0;
  if (message.kind == MidiMessage::kSysEx) {
    const uint64 written = fSysExWritten.load(std::memory_order_relaxed);
    const uint64 used = written - fSysExRead.load(std::memory_order_acquire);
    if (sysex == nullptr || message.size > kSysExRoom - used) {
      fSysExDropped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    const size_t start = size_t(written % kSysExRoom);
    // A message may wrap: with 4 bytes left before the end, a 10-byte SysEx puts 4 there and 6 at
    // index 0.
    const size_t first = std::min<size_t>(message.size, kSysExRoom - start);
    memcpy(&fSysEx[start], sysex, first);
    memcpy(&fSysEx[0], sysex + first, message.size - first);
    record.offset = written;
    fSysExWritten.store(written + message.size, std::memory_order_release);
  }
  // A record the ring refused must not count as pushed, or Empty would never be true again.
  if (fRing.Push(record)) fPushed.fetch_add(1, std::memory_order_seq_cst);
}

void MidiInputQueue::Wake() {
  if (!fWaiting.load(std::memory_order_seq_cst)) return;
  // The exchange lets one caller take the mark, so each mark brings at most one write.
  if (!fWaiting.exchange(false, std::memory_order_seq_cst)) return;
  const uint64 one = 1;
  ssize_t written = write(fFd, &one, sizeof(one));
  (void)written;
}

void MidiInputQueue::Notify() const { fReader.SendMessage(kNotice); }

void MidiInputQueue::DrainWakeups() {
  uint64 count;
  ssize_t got = read(fFd, &count, sizeof(count));
  (void)got;
}

bool MidiInputQueue::Take(MidiMessage* message, uint8* sysex, size_t room) {
  Record record;
  if (!fRing.Peek(&record)) return false;
  if (record.message.kind == MidiMessage::kSysEx) {
    const uint32 size = record.message.size;
    if (sysex != nullptr && room > 0) {
      const size_t start = size_t(record.offset % kSysExRoom);
      const size_t wanted = std::min<size_t>(size, room);
      const size_t first = std::min<size_t>(wanted, kSysExRoom - start);
      memcpy(sysex, &fSysEx[start], first);
      memcpy(sysex + first, &fSysEx[0], wanted - first);
    }
    // Only after the copy, since the writer may then reuse these bytes. Storing the message's end,
    // not adding its size, also frees bytes left by a SysEx the ring dropped earlier.
    fSysExRead.store(record.offset + size, std::memory_order_release);
  }
  fRing.Pop();
  fTaken.fetch_add(1, std::memory_order_seq_cst);
  if (message != nullptr) *message = record.message;
  return true;
}
