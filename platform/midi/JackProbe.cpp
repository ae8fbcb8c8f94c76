/*
 * Finds out whether a JACK server runs by joining it for a moment as a client, with libjack's
 * message handlers replaced by one that discards the text.
 */
#include "platform/midi/JackProbe.h"

#include <jack/jack.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/kernel/AppIdentity.h"

namespace {

void Quiet(const char*) {}

}  // namespace

void JackProbe::QuietLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
  });
}

bool JackProbe::ServerRunning(uint32* sampleRate) {
  QuietLibrary();
  const std::string name =
      std::string(AppIdentity::Current().name) + "-probe-" + std::to_string(getpid());
  jack_status_t status;
  jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
  if (client == nullptr) return false;
  // Read before the close, which ends the client; sampleRate is left untouched when no server
  // answers.
  if (sampleRate != nullptr) *sampleRate = jack_get_sample_rate(client);
  jack_client_close(client);
  return true;
}
