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
std::mutex sSlotLock;
std::vector<uint32> sFreeSlots;
uint32 sNextSlot = 0;

handler_token TakeSlot(BHandler* handler) {
  std::lock_guard<std::mutex> lock(sSlotLock);
  uint32 index;
  if (!sFreeSlots.empty()) {
    index = sFreeSlots.back();
    sFreeSlots.pop_back();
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
  std::lock_guard<std::mutex> lock(sSlotLock);
  sSlots[index].generation.fetch_add(1, std::memory_order_acq_rel);
  sSlots[index].handler.store(nullptr, std::memory_order_release);
  sFreeSlots.push_back(index);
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
