#include "platform/kernel/AppIdentity.h"

#include <errno.h>

#include <atomic>
#include <cstring>

namespace {

// Each told identity is copied once and never freed, so a reader on another thread holds
// valid strings whatever is told later; a program tells it once or a few times. Every copy
// keeps the one before it, so all of them stay reachable (and no leak checker calls them
// lost).
struct Told {
  AppIdentity identity;
  const Told* previous;
};
std::atomic<const Told*> sTold{nullptr};

bool Same(const char* a, const char* b) { return strcmp(a, b != nullptr ? b : "") == 0; }

const char* Copy(const char* text) { return strdup(text != nullptr ? text : ""); }

}  // namespace

AppIdentity AppIdentity::Current() {
  if (const Told* told = sTold.load(std::memory_order_acquire)) return told->identity;
  return AppIdentity{"", program_invocation_short_name, program_invocation_short_name};
}

void AppIdentity::Tell(const AppIdentity& identity) {
  const Told* last = sTold.load(std::memory_order_acquire);
  if (last != nullptr && Same(last->identity.signature, identity.signature) &&
      Same(last->identity.name, identity.name) &&
      Same(last->identity.dataDirectory, identity.dataDirectory))
    return;
  auto* copy = new Told{AppIdentity{Copy(identity.signature), Copy(identity.name),
                                    Copy(identity.dataDirectory)},
                        last};
  sTold.store(copy, std::memory_order_release);
}
