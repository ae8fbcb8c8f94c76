#pragma once
#include <atomic>
#include <cstddef>

#include "platform/kernel/OS.h"

// What one other process may have queued in this one: every message received from it is
// charged here until the last copy of it is gone (the looper it was forwarded to has
// handled it), and a transport reads no more from that process while kMessages messages
// or kBytes flattened bytes are charged. The rest waits in that process's own socket
// buffer (which the kernel charges to it) or is refused to it there.
//
// Budgets live in a process-wide table that is never freed, so a message may outlive the
// transport that charged it. Open/Close take the table's lock (transport listeners only,
// never a looper); charging and refunding are lock-free and safe on any thread.
class PeerBudget {
public:
  static constexpr int32 kMessages = 32;
  static constexpr int64 kBytes = 256 * 1024;

  // The budget of process `team`, shared by all its connections; null when the table is
  // full. Each Open is matched by one Close.
  static PeerBudget* Open(team_id team);
  static void Close(PeerBudget* budget);

  team_id Team() const { return fTeam.load(std::memory_order_relaxed); }
  // Room for one more message? One message may take the bytes past kBytes.
  bool HasRoom() const;
  void Charge(size_t bytes);
  void Refund(size_t bytes);
  int32 Messages() const { return fMessages.load(std::memory_order_relaxed); }

private:
  std::atomic<team_id> fTeam{0};
  std::atomic<int32> fConnections{0};
  std::atomic<int32> fMessages{0};
  std::atomic<int64> fBytes{0};
};
