/*
 * Joins directory, listener and sender into one transport: listening and sending are passed
 * straight on, while the list of running copies is merged here.
 */
#include "platform/app/SocketTransport.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/app/Application.h"

// The directory is built first and destroyed last, because listener and sender keep references to
// it.
SocketTransport::SocketTransport(std::string baseDirectory, SocketListener::Clock clock)
    : fDirectory(std::move(baseDirectory)),
      fListener(fDirectory, std::move(clock)),
      fSender(fDirectory) {}

SocketTransport::~SocketTransport() { StopListening(); }

status_t SocketTransport::Listen(BApplication* app) { return fListener.Start(app); }

void SocketTransport::StopListening() { fListener.Stop(); }

status_t SocketTransport::Send(const char* signature, team_id team, const BMessage& message,
                               bigtime_t timeout) {
  return fSender.Send(signature, team, message, timeout);
}

status_t SocketTransport::GetAppList(const char* signature, std::vector<team_id>* teams) {
  if (teams == nullptr) return B_BAD_VALUE;
  teams->clear();
  if (signature == nullptr || signature[0] == 0) return B_BAD_VALUE;

  const bool listening = fListener.ListeningFor(signature);
  // The application's own signature counts too, so a copy that could not start listening still
  // lists itself.
  bool selfRuns = listening ||
                  (be_app != nullptr && std::strcmp(be_app->Signature(), signature) == 0);
  if (selfRuns) teams->push_back(team_id(getpid()));
  std::vector<team_id> others = fDirectory.ListCopies(signature, listening);
  teams->insert(teams->end(), others.begin(), others.end());
  std::sort(teams->begin(), teams->end());
  // unique drops only neighbouring duplicates, hence the sort first: 40, 52, 40 becomes 40, 40,
  // 52, then 40, 52.
  teams->erase(std::unique(teams->begin(), teams->end()), teams->end());
  return B_OK;
}
