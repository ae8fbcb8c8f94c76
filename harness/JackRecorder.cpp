/*
 * Logs incoming MIDI events and skipped stretches of frames from JACK's process callback into
 * arrays allocated by the constructor. The callback is the only writer: it fills a slot, then
 * raises an atomic count, and readers copy only the slots below that count. Close() keeps the log,
 * so a reopened recorder appends to it.
 */
#include "harness/JackRecorder.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <cstdint>
#include <cstring>

#include "harness/Eventually.h"
#include "platform/midi/JackProbe.h"

JackRecorder::JackRecorder(const char* clientName, size_t capacity)
    : fClientName(clientName),
      fEvents(new Event[capacity]),
      fCapacity(capacity),
      fGaps(new Gap[kGapRoom]) {}

JackRecorder::~JackRecorder() { Close(); }

bool JackRecorder::Open() {
  if (fClient != nullptr) return true;
  JackProbe::QuietLibrary();
  jack_status_t status;
  fClient = jack_client_open(fClientName.c_str(), JackNoStartServer, &status);
  if (fClient == nullptr) return false;
  fPort = jack_port_register(fClient, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  // Set before activation starts the callback, so that the time between two openings is not logged
  // as a gap.
  fCounting = false;
  fSampleRate = jack_get_sample_rate(fClient);
  fBufferSize = jack_get_buffer_size(fClient);
  if (fPort == nullptr || jack_set_process_callback(fClient, Process, this) != 0 ||
      jack_set_xrun_callback(fClient, Xrun, this) != 0 ||
      jack_activate(fClient) != 0) {
    Close();
    return false;
  }
  return true;
}

void JackRecorder::Close() {
  if (fClient == nullptr) return;
  // Ends the callback before the port it reads is forgotten.
  jack_deactivate(fClient);
  jack_client_close(fClient);
  fClient = nullptr;
  fPort = nullptr;
}

std::string JackRecorder::PortName() const {
  return fPort != nullptr ? jack_port_name(fPort) : "";
}

int JackRecorder::Xrun(void* data) {
  static_cast<JackRecorder*>(data)->fXruns.fetch_add(1);
  return 0;
}

int JackRecorder::Process(uint32 frames, void* data) {
  auto* self = static_cast<JackRecorder*>(data);
  void* buffer = jack_port_get_buffer(self->fPort, frames);
  jack_nframes_t start;
  jack_time_t cycleTime, nextCycleTime;
  float period;
  if (jack_get_cycle_times(self->fClient, &start, &cycleTime, &nextCycleTime, &period) != 0) {
    start = jack_last_frame_time(self->fClient);
    // Without cycle times the span is 0, so this cycle's events get time 0 but still a frame.
    cycleTime = nextCycleTime = 0;
  }
  // A cycle that begins past where the last one ended: the server skipped this client.
  if (self->fCounting && int32(start - self->fNextStart) > 0) {
    const size_t gaps = self->fGapCount.load(std::memory_order_relaxed);
    if (gaps < kGapRoom) {
      self->fGaps[gaps] = Gap{self->fNextStart, start};
      // Release, after the slot is filled: whoever reads the new count finds the gap complete.
      self->fGapCount.store(gaps + 1, std::memory_order_release);
    } else {
      self->fGapsOverflowed.store(true, std::memory_order_release);
    }
  }
  self->fCounting = true;
  // Wraps as JACK's 32-bit frame count does: 4294967040 + 256 gives 0, and the signed difference
  // taken next cycle still holds.
  self->fNextStart = start + frames;
  const double span = double(int64(nextCycleTime) - int64(cycleTime));
  const uint32 count = jack_midi_get_event_count(buffer);
  size_t next = self->fCount.load(std::memory_order_relaxed);
  for (uint32 i = 0; i < count; i++) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0) continue;
    if (next >= self->fCapacity) {
      self->fOverflow.fetch_add(1);
      continue;
    }
    Event& slot = self->fEvents[next];
    slot.frame = start + event.time;
    // Interpolates within the cycle: with a span of 5333 microseconds and 256 frames, an event at
    // frame 64 comes 1333 after the cycle's start.
    slot.time = cycleTime + uint64(span * event.time / frames);
    // Longer events keep their first three bytes and are logged as size 3.
    slot.size = uint8(event.size < 3 ? event.size : 3);
    memset(slot.bytes, 0, sizeof(slot.bytes));
    memcpy(slot.bytes, event.buffer, slot.size);
    next++;
  }
  self->fCount.store(next, std::memory_order_release);
  return 0;
}

std::vector<JackRecorder::Event> JackRecorder::Events() const {
  size_t count = Count();
  return std::vector<Event>(fEvents.get(), fEvents.get() + count);
}

std::vector<JackRecorder::Gap> JackRecorder::Gaps() const {
  // Read before the count: the flag is raised only once the array is full, so seeing it guarantees
  // a last gap for back() below.
  const bool overflowed = fGapsOverflowed.load(std::memory_order_acquire);
  const size_t count = fGapCount.load(std::memory_order_acquire);
  std::vector<Gap> gaps(fGaps.get(), fGaps.get() + count);
  if (overflowed) gaps.push_back(Gap{gaps.back().to, UINT32_MAX});
  return gaps;
}

bool JackRecorder::WaitFor(size_t count, bigtime_t timeout) const {
  // Whole milliseconds: 1500 microseconds wait as 1, and less than 1000 still checks the count.
  return Eventually([&] { return Count() >= count; }, int(timeout / 1000));
}
