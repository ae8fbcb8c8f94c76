/*
 * Hands MIDI events from a test thread to JACK's process callback, which writes them into the
 * output port. Send() fills the next slot of an array and raises fQueued; the callback follows
 * with fNext and takes what falls within its period. Flood events are generated in the callback
 * itself, after the queued ones. Totals are published at the end of each cycle for the waiting
 * test to read.
 */
#include "harness/JackSender.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <time.h>

#include <cstring>

#include "platform/kernel/MonotonicClock.h"
#include "platform/midi/JackProbe.h"

JackSender::JackSender(const char* clientName, size_t capacity)
    : fClientName(clientName), fEvents(new Event[capacity]), fCapacity(capacity) {}

JackSender::~JackSender() { Close(); }

bool JackSender::Open() {
  if (fClient != nullptr) return true;
  JackProbe::QuietLibrary();
  jack_status_t status;
  fClient = jack_client_open(fClientName.c_str(), JackNoStartServer, &status);
  if (fClient == nullptr) return false;
  fPort = jack_port_register(fClient, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  fSampleRate = jack_get_sample_rate(fClient);
  fBufferSize = jack_get_buffer_size(fClient);
  if (fPort == nullptr || jack_set_process_callback(fClient, Process, this) != 0 ||
      jack_set_xrun_callback(fClient, Xrun, this) != 0 || jack_activate(fClient) != 0) {
    Close();
    return false;
  }
  return true;
}

void JackSender::Close() {
  if (fClient == nullptr) return;
  jack_deactivate(fClient);
  jack_client_close(fClient);
  fClient = nullptr;
  fPort = nullptr;
}

std::string JackSender::PortName() const {
  return fPort != nullptr ? jack_port_name(fPort) : fClientName + ":out";
}

uint32 JackSender::FrameNow() const { return fClient != nullptr ? jack_frame_time(fClient) : 0; }

bool JackSender::Send(uint32 frame, const uint8* bytes, size_t size) {
  const size_t queued = fQueued.load(std::memory_order_relaxed);
  // Slots are not reused, so the capacity limits all the events sent in the object's life.
  if (queued >= fCapacity || size == 0 || size > kMaxBytes) return false;
  Event& event = fEvents[queued];
  event.frame = frame;
  event.size = uint32(size);
  memcpy(event.bytes, bytes, size);
  fQueued.store(queued + 1, std::memory_order_release);
  return true;
}

void JackSender::Flood(uint32 total, uint32 perPeriod) {
  // Stored before the total, whose release makes the new rate visible to a callback that sees that
  // total.
  fFloodPerPeriod.store(perPeriod, std::memory_order_relaxed);
  // Compared with a running count that is not reset: after a finished Flood(100, ...), a total of
  // 150 sends 50 more, numbered from 100.
  fFloodTotal.store(total, std::memory_order_release);
}

// Number 20000 becomes 0x91, 32, 30: 20000 / 16256 is 1, 20000 % 128 is 32, and 1 + 156 % 127 is
// 30. Numbers repeat after 16 * 16256 = 260096. Velocity starts at 1 because a note-on with
// velocity 0 means note-off.
void JackSender::FloodNumber(uint32 n, uint8 bytes[3]) {
  // Channel, note and velocity (1..127) carry the number.
  bytes[0] = uint8(0x90 | ((n / (128 * 127)) % 16));
  bytes[1] = uint8(n % 128);
  bytes[2] = uint8(1 + (n / 128) % 127);
}

// Undoes FloodNumber: 0x91, 32, 30 gives 16256 + 29 * 128 + 32 = 20000.
uint32 JackSender::NumberOfFlood(const uint8 bytes[3]) {
  return uint32(bytes[0] & 0x0f) * 128 * 127 + uint32(bytes[2] - 1) * 128 + bytes[1];
}

int JackSender::Xrun(void* data) {
  static_cast<JackSender*>(data)->fXruns.fetch_add(1, std::memory_order_release);
  return 0;
}

bool JackSender::WaitForWritten(uint64 count, bigtime_t timeout) const {
  const bigtime_t start = MonotonicClock::Now();
  while (Written() < count) {
    if (MonotonicClock::Now() - start >= timeout) return false;
    timespec pause{0, 2'000'000};
    nanosleep(&pause, nullptr);
  }
  return true;
}

int JackSender::Process(uint32 frames, void* data) {
  auto* self = static_cast<JackSender*>(data);
  void* buffer = jack_port_get_buffer(self->fPort, frames);
  // The port buffer must be cleared every cycle, even when nothing is sent, or old events could go
  // out again.
  jack_midi_clear_buffer(buffer);
  const uint32 start = jack_last_frame_time(self->fClient);
  uint64 written = 0, refused = 0, late = 0;
  const size_t queued = self->fQueued.load(std::memory_order_acquire);
  uint32 last = 0;
  while (self->fNext < queued) {
    const Event& event = self->fEvents[self->fNext];
    // Signed, so it holds across the frame counter's wrap. With a period of 256 starting at 1000,
    // frame 1100 gives 100, while 1300 gives 300 and waits for the next period.
    int32 offset = int32(event.frame - start);
    // Stops at the first event still ahead, so one queued far in the future holds back those
    // behind it.
    if (offset >= int32(frames)) break;
    if (offset < 0) {
      offset = 0;
      late++;
    }
    // JACK refuses events whose offsets go backwards, so an earlier one moves up to the last
    // offset.
    if (uint32(offset) < last) offset = int32(last);
    if (jack_midi_event_write(buffer, jack_nframes_t(offset), event.bytes, event.size) == 0)
      written++;
    else
      refused++;
    last = uint32(offset);
    // A refused event is passed over too, not tried again.
    self->fNext++;
  }
  const uint32 total = self->fFloodTotal.load(std::memory_order_acquire);
  const uint32 perPeriod = self->fFloodPerPeriod.load(std::memory_order_relaxed);
  for (uint32 i = 0; i < perPeriod && self->fFloodSent < total; i++) {
    uint8 bytes[3];
    FloodNumber(self->fFloodSent, bytes);
    // Four a period of 256 frames fall at 0, 64, 128 and 192, or later where queued events already
    // reach further.
    jack_nframes_t offset = jack_nframes_t(uint64(i) * frames / perPeriod);
    if (offset < last) offset = last;
    if (jack_midi_event_write(buffer, offset, bytes, 3) == 0)
      written++;
    else
      refused++;
    self->fFloodSent++;
  }
  if (late) self->fLate.fetch_add(late, std::memory_order_relaxed);
  if (refused) self->fRefused.fetch_add(refused, std::memory_order_relaxed);
  // Added last, with release: a reader that sees this cycle's written events also sees its late
  // and refused ones.
  if (written) self->fWritten.fetch_add(written, std::memory_order_release);
  return 0;
}
