/*
 * Runs a stereo JACK client whose callbacks have a SynthRenderer fill each period's two buffers.
 * Open builds a heap Session, gives it to JACK as the callbacks' data and stores it in fSession
 * only once the client is active. Callbacks reach this object through the session's owner, and
 * only while its active flag is set, so a session can outlive the object. Shutdown raises
 * fServerGone, which decides whether Close frees the session or parks it.
 */
#include "platform/midi/JackSynthOutput.h"

#include <jack/jack.h>

#include <mutex>
#include <vector>

#include "platform/kernel/MonotonicClock.h"
#include "platform/midi/JackProbe.h"
#include "platform/midi/JackProducerPort.h"
#include "platform/midi/SynthRenderer.h"

namespace {

// Sessions of clients whose server died: their threads may not have ended when they are
// left, so they are kept. Made once and never destroyed.
std::mutex& AbandonedLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
// Hold AbandonedLock while touching this list.
std::vector<void*>& Abandoned() {
  static auto* sessions = new std::vector<void*>;
  return *sessions;
}

}  // namespace

JackSynthOutput::JackSynthOutput(SynthRenderer* renderer) : fRenderer(renderer) {}

JackSynthOutput::~JackSynthOutput() { Close(); }

bool JackSynthOutput::Open(const std::string& name) {
  // An open session is kept whatever name is passed, even if its server has gone: Close must come
  // first.
  if (fSession != nullptr) return true;
  JackProbe::QuietLibrary();
  jack_status_t status;
  jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
  if (client == nullptr) return false;
  auto* session = new Session;
  session->owner = this;
  session->client = client;
  session->left = jack_port_register(client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  session->right = jack_port_register(client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  fRate = jack_get_sample_rate(client);
  fServerGone = false;
  fLastPeriod = 0;
  // Set before activation, so the first period already has it. With 1024 frames at 48000 Hz it is
  // 1024 + 144 = 1168 frames.
  fRenderer->SetJackLatency(JackProducerPort::LatencyFor(jack_get_buffer_size(client), int32(fRate)));
  if (session->left == nullptr || session->right == nullptr ||
      jack_set_process_callback(client, Process, session) != 0 ||
      jack_set_buffer_size_callback(client, BufferSizeChanged, session) != 0) {
    jack_client_close(client);
    delete session;
    return false;
  }
  jack_on_shutdown(client, Shutdown, session);
  if (jack_activate(client) != 0) {
    jack_client_close(client);
    delete session;
    return false;
  }
  fSession = session;
  // JACK connects only the ports of an active client, so this follows jack_activate.
  Connect();
  return true;
}

void JackSynthOutput::Connect() {
  const char** playback = jack_get_ports(fSession->client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                         JackPortIsPhysical | JackPortIsInput);
  if (playback == nullptr) return;
  if (playback[0] != nullptr) {
    jack_connect(fSession->client, jack_port_name(fSession->left), playback[0]);
    // With a single playback port, both channels go to it.
    jack_connect(fSession->client, jack_port_name(fSession->right),
                 playback[1] != nullptr ? playback[1] : playback[0]);
  }
  jack_free(playback);
}

void JackSynthOutput::Close(bool serverGone) {
  if (fSession == nullptr) return;
  if (serverGone) fServerGone = true;
  if (!fServerGone.load()) {
    // Once deactivated, the process callback no longer runs, so the session can be deleted.
    jack_deactivate(fSession->client);
    jack_client_close(fSession->client);
    delete fSession;
  } else {
    // Callbacks that start after this return before they touch the owner.
    fSession->active.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> lock(AbandonedLock());
    Abandoned().push_back(fSession);
  }
  fSession = nullptr;
}

int JackSynthOutput::Process(jack_nframes_t frames, void* data) {
  auto* session = static_cast<Session*>(data);
  if (!session->active.load(std::memory_order_acquire)) return 0;
  JackSynthOutput* self = session->owner;
  auto* left = static_cast<float*>(jack_port_get_buffer(session->left, frames));
  auto* right = static_cast<float*>(jack_port_get_buffer(session->right, frames));
  const jack_nframes_t cycleStart = jack_last_frame_time(session->client);
  if (!session->counting) {
    session->frameCount = cycleStart;
    session->counting = true;
  } else {
    // Unsigned subtraction survives the 32-bit wrap: from 4294967040 to 256 gives 512. Using the
    // difference rather than `frames` also counts skipped cycles.
    session->frameCount += jack_nframes_t(cycleStart - session->lastCycleStart);
  }
  session->lastCycleStart = cycleStart;
  self->fLastPeriod.store(MonotonicClock::Now(), std::memory_order_relaxed);
  self->fRenderer->PlayJack(left, right, int32(frames), session->frameCount);
  return 0;
}

int JackSynthOutput::BufferSizeChanged(jack_nframes_t frames, void* data) {
  auto* session = static_cast<Session*>(data);
  if (!session->active.load(std::memory_order_acquire)) return 0;
  JackSynthOutput* self = session->owner;
  self->fRenderer->LengthenJackLatency(JackProducerPort::LatencyFor(frames, int32(self->fRate)));
  return 0;
}

void JackSynthOutput::Shutdown(void* data) {
  auto* session = static_cast<Session*>(data);
  if (!session->active.load(std::memory_order_acquire)) return;
  // Only the flag changes here; the session stays in fSession until Close.
  session->owner->fServerGone.store(true);
}
