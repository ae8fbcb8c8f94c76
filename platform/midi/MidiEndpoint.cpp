/*
 * Counts an endpoint's holders from 1 at construction, so one Release without an earlier Acquire
 * already destroys it.
 */
#include "platform/midi/MidiEndpoint.h"

BMidiEndpoint::BMidiEndpoint(const char* name, int32 id)
    : fName(name != nullptr ? name : ""), fID(id) {}

BMidiEndpoint::~BMidiEndpoint() = default;

status_t BMidiEndpoint::Acquire() {
  fReferences.fetch_add(1, std::memory_order_relaxed);
  return B_OK;
}

status_t BMidiEndpoint::Release() {
  // The acquire half lets the deleting thread see what other holders wrote before their releases.
  int32 before = fReferences.fetch_sub(1, std::memory_order_acq_rel);
  if (before == 1) delete this;
  return before >= 1 ? B_OK : B_ERROR;
}
