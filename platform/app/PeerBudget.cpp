/*
 * Keeps the counters of each sending process in one slot of a fixed table. Open() finds or claims
 * the slot, Charge() and Refund() move its counts as messages come and go, and it can be claimed
 * anew once it has neither connections nor messages.
 */
#include "platform/app/PeerBudget.h"

#include <mutex>

namespace {

constexpr int kBudgets = 512;

struct Table {
  std::mutex lock;  // guards claiming and releasing slots only
  PeerBudget slots[kBudgets];
};

Table& Budgets() {
  static Table* table = new Table;  // never freed: charged messages may outlive everything
  return *table;
}

}  // namespace

PeerBudget* PeerBudget::Open(team_id team) {
  Table& table = Budgets();
  std::lock_guard<std::mutex> guard(table.lock);
  PeerBudget* free = nullptr;
  for (PeerBudget& budget : table.slots) {
    // Queued messages alone keep a slot in use, so a process that reconnects meets its old charges
    // again.
    bool used = budget.fConnections.load() > 0 || budget.fMessages.load() > 0;
    if (used && budget.Team() == team) {
      budget.fConnections.fetch_add(1);
      return &budget;
    }
    if (!used && free == nullptr) free = &budget;
  }
  if (free == nullptr) return nullptr;
  free->fTeam.store(team);
  free->fBytes.store(0);
  free->fConnections.store(1);
  return free;
}

void PeerBudget::Close(PeerBudget* budget) {
  if (budget == nullptr) return;
  std::lock_guard<std::mutex> guard(Budgets().lock);
  budget->fConnections.fetch_sub(1);
}

bool PeerBudget::HasRoom() const {
  return fMessages.load(std::memory_order_acquire) < kMessages &&
         fBytes.load(std::memory_order_acquire) < kBytes;
}

void PeerBudget::Charge(size_t bytes) {
  fMessages.fetch_add(1, std::memory_order_acq_rel);
  fBytes.fetch_add(int64(bytes), std::memory_order_acq_rel);
}

void PeerBudget::Refund(size_t bytes) {
  // Bytes go first: once the messages reach zero, a closed slot may be claimed and its bytes
  // zeroed, and a later subtraction would turn them negative.
  fBytes.fetch_sub(int64(bytes), std::memory_order_acq_rel);
  fMessages.fetch_sub(1, std::memory_order_acq_rel);
}
