#pragma once
#include <cstdint>

#include "platform/app/List.h"
#include "platform/kernel/OS.h"

// An address-sized integer, for carrying numbers in pointer lists.
typedef uintptr_t addr_t;

// Knows which copies of an application are running.
class BRoster {
public:
  BRoster() = default;

  // Appends the process ids of all live copies with `signature` (this copy included),
  // lowest first, to `teamList`, each cast to a pointer: read one back with
  // (team_id)(addr_t)teamList->ItemAt(i).
  status_t GetAppList(const char* signature, BList* teamList) const;
};

// The process-wide roster.
extern const BRoster* be_roster;
