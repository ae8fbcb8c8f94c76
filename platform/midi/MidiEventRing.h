#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// A bounded lock-free queue of plain records from any number of sending threads to one
// real-time reader (a JACK process callback or the synthesizer's renderer).
//
// Push never blocks or allocates: when the ring is full the record is dropped and counted.
// The reader looks at the oldest record with Peek and removes it with Pop, so an event that
// belongs to a later period can stay queued. Each cell carries a sequence number that tells
// whose turn it is (acquire/release pairs hand the record over); no lock is ever taken.
template <typename Record, size_t Capacity>
class MidiEventRing {
  static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0,
                "the capacity must be a power of two");

public:
  MidiEventRing() : fCells(new Cell[Capacity]) {
    for (size_t i = 0; i < Capacity; i++) fCells[i].sequence.store(i, std::memory_order_relaxed);
  }
  MidiEventRing(const MidiEventRing&) = delete;
  MidiEventRing& operator=(const MidiEventRing&) = delete;

  // Any thread. False (and counted as lost) when the ring is full.
  bool Push(const Record& record) {
    size_t position = fTail.load(std::memory_order_relaxed);
    Cell* cell;
    for (;;) {
      cell = &fCells[position & (Capacity - 1)];
      size_t sequence = cell->sequence.load(std::memory_order_acquire);
      intptr_t difference = intptr_t(sequence) - intptr_t(position);
      if (difference == 0) {
        if (fTail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) break;
      } else if (difference < 0) {
        fLost.fetch_add(1, std::memory_order_relaxed);
        return false;
      } else {
        position = fTail.load(std::memory_order_relaxed);
      }
    }
    cell->record = record;
    cell->sequence.store(position + 1, std::memory_order_release);
    return true;
  }

  // Reader only: copies the oldest record without removing it.
  bool Peek(Record* record) const {
    const Cell& cell = fCells[fHead & (Capacity - 1)];
    if (cell.sequence.load(std::memory_order_acquire) != fHead + 1) return false;
    *record = cell.record;
    return true;
  }

  // Reader only: removes the oldest record; call only after a successful Peek.
  void Pop() {
    Cell& cell = fCells[fHead & (Capacity - 1)];
    cell.sequence.store(fHead + Capacity, std::memory_order_release);
    fHead++;
  }

  // Records dropped because the ring was full.
  uint64_t Lost() const { return fLost.load(std::memory_order_relaxed); }

private:
  struct Cell {
    std::atomic<size_t> sequence;
    Record record;
  };

  std::unique_ptr<Cell[]> fCells;
  alignas(64) std::atomic<size_t> fTail{0};
  alignas(64) size_t fHead = 0;
  std::atomic<uint64_t> fLost{0};
};
