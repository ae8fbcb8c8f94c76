/*
 * Listens on a JACK audio input and notes when sound begins after a stretch of quiet. Open
 * registers the port and starts the callback, and ListenTo connects a source to it. Process then
 * runs on JACK's thread for each cycle, carries the quiet count over from one cycle to the next,
 * and publishes the number of onsets through an atomic.
 */
#include "harness/JackOnsetRecorder.h"

#include <jack/jack.h>

#include <cmath>

#include "platform/midi/JackProbe.h"

namespace {
// Levels between the two thresholds neither start an onset nor change the quiet count, so a fading
// note hovering there is not taken for a new one.
constexpr float kSoundThreshold = 0.02f;
constexpr float kQuietThreshold = 0.002f;
constexpr uint32 kQuietNeeded = 2400;  // 50 ms at 48 kHz below the quiet threshold
}  // namespace

// All the room for onsets is allocated here, because the realtime callback must not allocate; once
// it is full, further onsets are not stored.
JackOnsetRecorder::JackOnsetRecorder(size_t capacity)
    : fOnsets(new Onset[capacity]), fCapacity(capacity) {}

JackOnsetRecorder::~JackOnsetRecorder() { Close(); }

bool JackOnsetRecorder::Open(const char* clientName) {
  JackProbe::QuietLibrary();
  jack_status_t status;
  fClient = jack_client_open(clientName, JackNoStartServer, &status);
  if (fClient == nullptr) return false;
  fPort = jack_port_register(fClient, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  // The port and the callback must be in place before activation, since Process may run at once
  // and reads fPort.
  if (fPort == nullptr || jack_set_process_callback(fClient, Process, this) != 0 ||
      jack_activate(fClient) != 0) {
    Close();
    return false;
  }
  return true;
}

void JackOnsetRecorder::Close() {
  if (fClient == nullptr) return;
  // Deactivating first stops the callback before its client is taken away.
  jack_deactivate(fClient);
  jack_client_close(fClient);
  fClient = nullptr;
}

bool JackOnsetRecorder::ListenTo(const char* client) {
  if (fClient == nullptr) return false;
  // JACK treats the name as a regular expression, and the first matching audio output is used. The
  // returned array is released with one jack_free, even when connecting fails.
  const char** ports = jack_get_ports(fClient, client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
  bool connected = ports != nullptr && ports[0] != nullptr &&
                   jack_connect(fClient, ports[0], jack_port_name(fPort)) == 0;
  if (ports != nullptr) jack_free(ports);
  return connected;
}

std::string JackOnsetRecorder::PortName() const {
  return fPort != nullptr ? jack_port_name(fPort) : "";
}

int JackOnsetRecorder::Process(uint32 frames, void* data) {
  auto* self = static_cast<JackOnsetRecorder*>(data);
  const float* samples = static_cast<const float*>(jack_port_get_buffer(self->fPort, frames));
  jack_nframes_t start;
  jack_time_t cycleTime, nextCycleTime;
  float period;
  if (jack_get_cycle_times(self->fClient, &start, &cycleTime, &nextCycleTime, &period) != 0)
    return 0;
  size_t count = self->fCount.load(std::memory_order_relaxed);
  uint64 sounding = 0;
  for (uint32 i = 0; i < frames; i++) {
    const float level = std::fabs(samples[i]);
    if (level > kSoundThreshold) sounding++;
    // After 2400 quiet samples in the count, a sample of 0.5 is recorded and the count returns to
    // 0, so the rest of that note adds nothing until another such quiet stretch.
    if (self->fQuietFrames >= kQuietNeeded && level > kSoundThreshold && count < self->fCapacity) {
      self->fOnsets[count].frame = start + i;
      // The time is interpolated within the cycle: frame 512 of 1024 in a cycle of 20000
      // microseconds lies 10000 after its start.
      self->fOnsets[count].time =
          cycleTime + uint64(double(nextCycleTime - cycleTime) * i / frames);
      count++;
      self->fQuietFrames = 0;
    }
    if (level < kQuietThreshold) {
      // The count stops at the needed length, so a long silence cannot overflow it.
      if (self->fQuietFrames < kQuietNeeded) self->fQuietFrames++;
    } else if (level > kSoundThreshold) {
      self->fQuietFrames = 0;
    }
  }
  // The release order makes the entries written above visible to a reader that loads the count
  // with acquire.
  self->fCount.store(count, std::memory_order_release);
  self->fSounding.fetch_add(sounding, std::memory_order_relaxed);
  return 0;
}
