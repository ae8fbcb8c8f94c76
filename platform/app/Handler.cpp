#include "platform/app/Handler.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/app/Looper.h"

namespace {

// Handlers are named by tokens: a slot index and the slot's generation. Deleting a
// handler bumps the generation, so a token queued before the deletion no longer
// resolves. Slots are taken and given back under a mutex (handlers come and go with
// windows and loopers, never on the note path); resolving a token takes no lock.
constexpr uint32 kSlotCount = 1u << 16;

struct Slot {
  std::atomic<BHandler*> handler{nullptr};
  std::atomic<uint32> generation{1};
};

Slot sSlots[kSlotCount];
uint32 sNextSlot = 0;

// Made once and never destroyed: a looper that ends while the process exits still gives
// its handlers' slots back.
std::mutex& SlotLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::vector<uint32>& FreeSlots() {
  static std::vector<uint32>* slots = new std::vector<uint32>;
  return *slots;
}

handler_token TakeSlot(BHandler* handler) {
  std::lock_guard<std::mutex> lock(SlotLock());
  std::vector<uint32>& free = FreeSlots();
  uint32 index;
  if (!free.empty()) {
    index = free.back();
    free.pop_back();
  } else if (sNextSlot < kSlotCount) {
    index = sNextSlot++;
  } else {
    return B_NULL_TOKEN;
  }
  sSlots[index].handler.store(handler, std::memory_order_release);
  uint32 generation = sSlots[index].generation.load(std::memory_order_relaxed);
  return (handler_token(generation) << 32) | (index + 1);
}

void GiveSlot(handler_token token) {
  if (token == B_NULL_TOKEN) return;
  uint32 index = uint32(token & 0xffffffff) - 1;
  std::lock_guard<std::mutex> lock(SlotLock());
  sSlots[index].generation.fetch_add(1, std::memory_order_acq_rel);
  sSlots[index].handler.store(nullptr, std::memory_order_release);
  FreeSlots().push_back(index);
}

}  // namespace

BHandler::BHandler(const char* name) {
  fName[0] = 0;
  if (name) {
    std::strncpy(fName, name, sizeof(fName) - 1);
    fName[sizeof(fName) - 1] = 0;
  }
  fToken = TakeSlot(this);
}

BHandler::~BHandler() {
  if (fLooper && fLooper != this) fLooper->RemoveHandler(this);
  GiveSlot(fToken);
}

void BHandler::MessageReceived(BMessage*) {}

BHandler* BHandler::FromToken(handler_token token) {
  if (token == B_NULL_TOKEN) return nullptr;
  uint32 index = uint32(token & 0xffffffff) - 1;
  if (index >= kSlotCount) return nullptr;
  uint32 generation = uint32(token >> 32);
  if (sSlots[index].generation.load(std::memory_order_acquire) != generation) return nullptr;
  return sSlots[index].handler.load(std::memory_order_acquire);
}
