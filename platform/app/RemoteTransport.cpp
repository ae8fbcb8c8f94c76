#include "platform/app/RemoteTransport.h"

#include <atomic>

#include "platform/app/SocketTransport.h"

namespace {

std::atomic<RemoteTransport*> sInstalled{nullptr};

// The process-wide transport between running copies. Made on first use and never
// destroyed, so that it outlives every application object, static ones included.
RemoteTransport* DefaultTransport() {
  static RemoteTransport* const transport = new SocketTransport();
  return transport;
}

}  // namespace

RemoteTransport* RemoteTransport::Current() {
  RemoteTransport* transport = sInstalled.load(std::memory_order_acquire);
  return transport ? transport : DefaultTransport();
}

void RemoteTransport::Install(RemoteTransport* transport) {
  sInstalled.store(transport, std::memory_order_release);
}
