/*
 * Logs the JACK transport once per period and, when asked, publishes bar, beat and tick as
 * timebase master. Open() connects the client and starts Process(), which fills one Cycle per
 * period and then raises fCount; Cycles() copies only the entries below that count, so the log is
 * read without a lock. Lead() registers the timebase callback, which reaches Reckon() through the
 * object pointer, and tempo and tick format travel to it in atomics. Open() has to succeed before
 * Start(), Stop(), Locate() or Lead().
 */
#include "harness/JackTransportDriver.h"

#include <jack/jack.h>
#include <jack/transport.h>

#include <cmath>

#include "platform/midi/JackProbe.h"

namespace {

void DriverTimebase(jack_transport_state_t, jack_nframes_t, jack_position_t* pos, int newPosition,
                    void* data) {
  static_cast<JackTransportDriver*>(data)->Reckon(pos, newPosition);
}

}  // namespace

// Allocating the whole log here leaves Process() nothing to allocate on JACK's realtime thread.
JackTransportDriver::JackTransportDriver(const char* clientName, size_t capacity)
    : fClientName(clientName), fCycles(new Cycle[capacity]), fCapacity(capacity) {}

JackTransportDriver::~JackTransportDriver() { Close(); }

bool JackTransportDriver::Open() {
  if (fClient != nullptr) return true;
  JackProbe::QuietLibrary();
  jack_status_t status;
  // With JackNoStartServer the open fails when no server runs, instead of launching one.
  fClient = jack_client_open(fClientName.c_str(), JackNoStartServer, &status);
  if (fClient == nullptr) return false;
  fSampleRate = jack_get_sample_rate(fClient);
  fBufferSize = jack_get_buffer_size(fClient);
  if (jack_set_process_callback(fClient, Process, this) != 0 || jack_activate(fClient) != 0) {
    Close();
    return false;
  }
  return true;
}

// fCount is not reset, so a later Open() adds to the same log.
void JackTransportDriver::Close() {
  if (fClient == nullptr) return;
  jack_deactivate(fClient);
  jack_client_close(fClient);
  fClient = nullptr;
}

bool JackTransportDriver::Lead(double beatsPerMinute, bool wholeTicks) {
  // Both values are stored before the callback is registered, so its first call already sees them.
  fTempo = beatsPerMinute;
  fWholeTicks = wholeTicks;
  return fClient != nullptr &&
         jack_set_timebase_callback(fClient, 0, DriverTimebase, this) == 0;
}

void JackTransportDriver::Release() {
  if (fClient != nullptr) jack_release_timebase(fClient);
}

// Bar, beat and tick: from the frame after a jump, else going on from the last period at
// the tempo it had.
void JackTransportDriver::Reckon(void* position, int newPosition) {
  JackTransportDriver* self = this;
  auto* pos = static_cast<jack_position_t*>(position);
  const double bpm = self->fTempo.load();
  const double rate = double(pos->frame_rate);
  const double frame = double(pos->frame);
  if (newPosition) {
    self->fBeats = frame * bpm / 60.0 / rate;
  } else {
    // The frames since the last call are counted at the tempo published then, so a new tempo
    // applies only from this frame on: 256 frames at 120 beats per minute and 48000 Hz add 256 *
    // 120 / 60 / 48000, about 0.0107 beats.
    self->fBeats += (frame - self->fBeatsFrame) * self->fBeatsTempo / 60.0 / rate;
  }
  self->fBeatsFrame = frame;
  self->fBeatsTempo = bpm;
  const double beats = self->fBeats;
  const int64 whole = int64(std::floor(beats));
  const bool wholeTicks = self->fWholeTicks.load();
  pos->valid = jack_position_bits_t(wholeTicks ? JackPositionBBT : JackPositionBBT | JackTickDouble);
  pos->beats_per_bar = 4;
  pos->beat_type = 4;
  pos->ticks_per_beat = 1920;
  pos->beats_per_minute = bpm;
  // Bars and beats count from 1: 6.5 beats give whole = 6, so bar 2, beat 3 and tick 960.
  pos->bar = int32_t(whole / 4) + 1;
  pos->beat = int32_t(whole % 4) + 1;
  // Filled either way: the log reads the exact tick from it, a follower only when told.
  pos->tick_double = (beats - double(whole)) * 1920;
  pos->tick = int32_t(pos->tick_double);
  pos->bar_start_tick = double(pos->bar - 1) * 4 * 1920;
}

// Counts on from the beats logged at the period's first frame; on false both outputs are left
// untouched.
bool JackTransportDriver::BeatsAt(const std::vector<Cycle>& cycles, uint32 period, uint32 rate,
                                  uint32 at, double* beats, double* beatsPerMinute) {
  const Cycle* cycle = CycleAt(cycles, period, at);
  if (cycle == nullptr || !cycle->rolling || !cycle->bbt) return false;
  *beatsPerMinute = cycle->beatsPerMinute;
  *beats = cycle->beats + double(at - cycle->start) * cycle->beatsPerMinute / 60.0 / double(rate);
  return true;
}

void JackTransportDriver::Start() { jack_transport_start(fClient); }
void JackTransportDriver::Stop() { jack_transport_stop(fClient); }
void JackTransportDriver::Locate(uint32 frame) { jack_transport_locate(fClient, frame); }

std::vector<JackTransportDriver::Cycle> JackTransportDriver::Cycles() const {
  size_t count = fCount.load(std::memory_order_acquire);
  return std::vector<Cycle>(fCycles.get(), fCycles.get() + count);
}

const JackTransportDriver::Cycle* JackTransportDriver::CycleAt(const std::vector<Cycle>& cycles,
                                                               uint32 period, uint32 at) {
  // With a period of 256, an entry starting at 1024 holds frames 1024 to 1279.
  for (const Cycle& cycle : cycles)
    if (at >= cycle.start && at - cycle.start < period) return &cycle;
  return nullptr;
}

bool JackTransportDriver::TransportFrameAt(const std::vector<Cycle>& cycles, uint32 period,
                                           uint32 at, int64* frame) {
  const Cycle* cycle = CycleAt(cycles, period, at);
  if (cycle == nullptr || !cycle->rolling) return false;
  *frame = int64(cycle->frame) + int64(at - cycle->start);
  return true;
}

int JackTransportDriver::Process(uint32, void* data) {
  auto* self = static_cast<JackTransportDriver*>(data);
  const size_t next = self->fCount.load(std::memory_order_relaxed);
  // A full log keeps its first fCapacity periods and drops later ones.
  if (next >= self->fCapacity) return 0;
  jack_position_t pos;
  const jack_transport_state_t state = jack_transport_query(self->fClient, &pos);
  Cycle& cycle = self->fCycles[next];
  cycle.start = jack_last_frame_time(self->fClient);
  cycle.frame = pos.frame;
  cycle.rolling = state == JackTransportRolling;
  cycle.starting = state == JackTransportStarting;
  cycle.bbt = (pos.valid & JackPositionBBT) != 0;
  cycle.bar = pos.bar;
  cycle.beat = pos.beat;
  cycle.tick = (pos.valid & JackTickDouble) ? pos.tick_double : double(pos.tick);
  cycle.ticksPerBeat = pos.ticks_per_beat;
  cycle.beatsPerMinute = pos.beats_per_minute;
  cycle.beatsPerBar = pos.beats_per_bar;
  cycle.exactTick = pos.tick_double;
  cycle.beats = double(pos.bar - 1) * pos.beats_per_bar + double(pos.beat - 1) +
                pos.tick_double / pos.ticks_per_beat;
  // The release store comes after the entry is complete and pairs with the acquire load in
  // Cycles(), so a reader does not copy a half-written one.
  self->fCount.store(next + 1, std::memory_order_release);
  return 0;
}

