/*
 * Asks the current transport for the running copies and appends their ids to the caller's list,
 * which stays untouched when the query fails.
 */
#include "platform/app/Roster.h"

#include <vector>

#include "platform/app/RemoteTransport.h"

namespace {
const BRoster sRoster;
}  // namespace

const BRoster* be_roster = &sRoster;

status_t BRoster::GetAppList(const char* signature, BList* teamList) const {
  if (signature == nullptr || teamList == nullptr) return B_BAD_VALUE;
  std::vector<team_id> teams;
  status_t status = RemoteTransport::Current()->GetAppList(signature, &teams);
  if (status != B_OK) return status;
  for (team_id team : teams) teamList->AddItem(reinterpret_cast<void*>(addr_t(team)));
  return B_OK;
}
