#include "platform/app/RemoteTransport.h"

#include <atomic>

#include "platform/app/Application.h"

namespace {

// Until a transport between processes is installed, this copy knows only itself.
class LocalOnlyTransport : public RemoteTransport {
public:
  status_t Listen(BApplication*) override { return B_OK; }
  void StopListening() override {}
  status_t Send(const char*, team_id, const BMessage&, bigtime_t) override { return B_BAD_PORT_ID; }
  status_t GetAppList(const char* signature, std::vector<team_id>* teams) override {
    teams->clear();
    if (be_app && signature && std::string(signature) == be_app->Signature()) {
      teams->push_back(be_app->Team());
    }
    return B_OK;
  }
};

LocalOnlyTransport sLocalOnly;
std::atomic<RemoteTransport*> sInstalled{nullptr};

}  // namespace

RemoteTransport* RemoteTransport::Current() {
  RemoteTransport* transport = sInstalled.load(std::memory_order_acquire);
  return transport ? transport : &sLocalOnly;
}

void RemoteTransport::Install(RemoteTransport* transport) {
  sInstalled.store(transport, std::memory_order_release);
}
