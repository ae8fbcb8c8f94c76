#pragma once
#include <map>
#include <mutex>
#include <set>

#include "MessageLog.h"
#include "platform/app/Looper.h"
#include "platform/app/Messenger.h"
#include "platform/app/RemoteTransport.h"
#include "platform/kernel/VirtualTimeSource.h"

// Logs every message sent to another copy as "send", with the team it went to. A team
// given a route also gets the message posted to that looper, as the receiving copy's
// application would forward it to its clock, at once or after a delay in virtual time; a
// blocked team has no room for anything. The lock guards the route and block tables and
// keeps the log in sending order.
class RecordingTransport : public RemoteTransport {
public:
  explicit RecordingTransport(MessageLog* log) : fLog(log) {}

  void Route(team_id team, BLooper* looper) {
    std::lock_guard<std::mutex> guard(fLock);
    fRoutes[team] = looper;
  }
  // A blocked team has no room: sends to it would block, and are not logged.
  void Block(team_id team, bool blocked) {
    std::lock_guard<std::mutex> guard(fLock);
    if (blocked)
      fBlocked.insert(team);
    else
      fBlocked.erase(team);
  }
  // Every routed message reaches its looper `delay` after it was sent (0: at once): it is
  // posted by the first thread of `time` that wakes then or later, so a clock sleeping
  // through that moment handles it after its next tick, as a clock in another process would.
  void Delay(VirtualTimeSource* time, bigtime_t delay) {
    std::lock_guard<std::mutex> guard(fLock);
    fTime = time;
    fDelay = delay;
  }
  void ClearRoutes() {
    std::lock_guard<std::mutex> guard(fLock);
    fRoutes.clear();
  }

  status_t Listen(BApplication*) override { return B_OK; }
  void StopListening() override {}
  status_t Send(const char*, team_id team, const BMessage& message, bigtime_t) override {
    std::lock_guard<std::mutex> guard(fLock);
    if (fBlocked.count(team) != 0) return B_WOULD_BLOCK;
    fLog->Add("send", message, system_time(), team);
    auto route = fRoutes.find(team);
    if (route == fRoutes.end()) return B_OK;
    if (fDelay <= 0 || fTime == nullptr) {
      route->second->PostMessage(&message);
    } else {
      // By messenger: the looper may have gone by then.
      fTime->At(system_time() + fDelay, [target = BMessenger(route->second), message] {
        target.SendMessage(&message);
      });
    }
    return B_OK;
  }
  status_t GetAppList(const char*, std::vector<team_id>* teams) override {
    teams->clear();
    return B_OK;
  }

private:
  MessageLog* fLog;
  std::mutex fLock;
  std::map<team_id, BLooper*> fRoutes;
  std::set<team_id> fBlocked;
  VirtualTimeSource* fTime = nullptr;
  bigtime_t fDelay = 0;
};
