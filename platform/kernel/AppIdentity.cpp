#include "platform/kernel/AppIdentity.h"

#include <errno.h>

#include <atomic>
#include <cstring>

namespace {

// Each told identity is copied once and never freed, so a reader on another thread holds
// valid strings whatever is told later; a program tells it once or a few times.
std::atomic<const AppIdentity*> sTold{nullptr};

const char* Copy(const char* text) { return strdup(text != nullptr ? text : ""); }

}  // namespace

AppIdentity AppIdentity::Current() {
  if (const AppIdentity* told = sTold.load(std::memory_order_acquire)) return *told;
  return AppIdentity{"", program_invocation_short_name, program_invocation_short_name};
}

void AppIdentity::Tell(const AppIdentity& identity) {
  auto* copy = new AppIdentity{Copy(identity.signature), Copy(identity.name),
                               Copy(identity.dataDirectory)};
  sTold.store(copy, std::memory_order_release);
}
