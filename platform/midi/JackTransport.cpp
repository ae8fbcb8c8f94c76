#include "platform/midi/JackTransport.h"

#include <jack/jack.h>

#include <cerrno>
#include <cmath>

void JackTransport::RequestStart(bool fromStart) {
  fRequest.store(fromStart ? kStartFromZero : kStart, std::memory_order_release);
}

void JackTransport::RequestStop() { fRequest.store(kStop, std::memory_order_release); }

void JackTransport::SetTempo(double beatsPerMinute) {
  if (beatsPerMinute > 0) fTempo.store(beatsPerMinute, std::memory_order_relaxed);
}

status_t JackTransport::Lead(jack_client_t* client) {
  if (client == nullptr) return ENODEV;
  if (fLeading.load()) return 0;
  fBeatsKnown = false;
  // Conditional: JACK refuses (EBUSY) while another client is the master.
  int result = jack_set_timebase_callback(client, 1, Timebase, this);
  if (result != 0) return result > 0 ? result : EBUSY;
  fLeading.store(true);
  return 0;
}

void JackTransport::Release(jack_client_t* client) {
  if (!fLeading.exchange(false) || client == nullptr) return;
  jack_release_timebase(client);
}

void JackTransport::Process(jack_client_t* client, jack_nframes_t frames, int64 streamFrame,
                            double streamZeroTime, int32 latencyFrames) {
  switch (fRequest.exchange(kNone, std::memory_order_acquire)) {
    case kStartFromZero:
      jack_transport_locate(client, 0);
      jack_transport_start(client);
      break;
    case kStart:
      jack_transport_start(client);
      break;
    case kStop:
      jack_transport_stop(client);
      break;
    default:
      break;
  }

  jack_position_t pos;
  const jack_transport_state_t state = jack_transport_query(client, &pos);
  const int64 frame = int64(pos.frame);
  if (fExpectedFrame >= 0 && frame != fExpectedFrame) fState.relocations++;
  fState.valid = true;
  fState.rolling = state == JackTransportRolling;
  fState.starting = state == JackTransportStarting;
  fExpectedFrame = frame + (fState.rolling ? int64(frames) : 0);
  fState.period = frames;
  fState.frame = frame;
  fState.sampleRate = pos.frame_rate > 0 ? double(pos.frame_rate) : fState.sampleRate;
  fState.bbtValid = (pos.valid & JackPositionBBT) != 0 && pos.beats_per_minute > 0 &&
                    pos.ticks_per_beat > 0 && pos.beats_per_bar > 0 && pos.beat_type > 0;
  if (fState.bbtValid) {
    fState.bar = pos.bar;
    fState.beat = pos.beat;
    // The whole ticks lose up to a tick's worth of frames: the double ticks are exact.
    fState.tick = (pos.valid & JackTickDouble) ? pos.tick_double : double(pos.tick);
    // Bar, beat and tick may be given for a frame before the period's start.
    if ((pos.valid & JackBBTFrameOffset) && pos.bbt_offset > 0)
      fState.tick += double(pos.bbt_offset) * pos.beats_per_minute / 60.0 /
                     double(pos.frame_rate) * pos.ticks_per_beat;
    fState.ticksPerBeat = pos.ticks_per_beat;
    fState.beatsPerMinute = pos.beats_per_minute;
    fState.beatsPerBar = pos.beats_per_bar;
    fState.beatType = pos.beat_type;
  }
  fState.streamFrame = streamFrame;
  fState.streamZeroTime = streamZeroTime;
  fState.latencyFrames = latencyFrames;
  fFeed.Write(fState);
}

// The position in beats follows the tempo period by period, so that a change of tempo
// moves the beats on from where they are rather than from frame 0. A relocation computes
// it afresh from the frame at the tempo now, less a count-in: bar 1 begins a whole number
// of sixteenths after frame 0, late enough that a client which hears of the start only
// once the transport rolls (and places its notes a period ahead) can still begin on it,
// so that a run started with the transport begins on bar 1. Before it lies bar 0.
void JackTransport::Timebase(jack_transport_state_t, jack_nframes_t frames, jack_position_t* pos,
                             int newPosition, void* data) {
  auto* self = static_cast<JackTransport*>(data);
  const double tempo = self->fTempo.load(std::memory_order_relaxed);
  const double rate = pos->frame_rate > 0 ? double(pos->frame_rate) : 48000.0;
  const double frame = double(pos->frame);
  if (newPosition || !self->fBeatsKnown) {
    const double sixteenth = rate * 15.0 / tempo;
    const double countIn =
        std::ceil((2.0 * double(frames) + kCountInSeconds * rate) / sixteenth) / 4.0;
    self->fBeats = frame * tempo / 60.0 / rate - countIn;
  } else {
    self->fBeats += (frame - self->fBeatsFrame) * self->fBeatsTempo / 60.0 / rate;
  }
  self->fBeatsKnown = true;
  self->fBeatsFrame = frame;
  self->fBeatsTempo = tempo;

  const double whole = std::floor(self->fBeats);
  const int64 beatCount = int64(whole);
  const int64 perBar = int64(kBeatsPerBar);
  const int64 barIndex = beatCount >= 0 ? beatCount / perBar : -((-beatCount + perBar - 1) / perBar);
  pos->valid = jack_position_bits_t((pos->valid | JackPositionBBT | JackTickDouble) &
                                    ~JackBBTFrameOffset);
  pos->beats_per_bar = float(kBeatsPerBar);
  pos->beat_type = 4;
  pos->ticks_per_beat = kTicksPerBeat;
  pos->beats_per_minute = tempo;
  pos->bar = int32_t(barIndex + 1);
  pos->beat = int32_t(beatCount - barIndex * perBar + 1);
  pos->tick_double = (self->fBeats - whole) * kTicksPerBeat;
  pos->tick = int32_t(pos->tick_double);
  pos->bar_start_tick = double(barIndex) * kBeatsPerBar * kTicksPerBeat;
}
