#include "platform/midi/JackTransport.h"

#include <jack/jack.h>

#include <cerrno>
#include <cmath>
#include <cstring>

void JackTransport::RequestStart(bool fromStart) {
  fRequest.store(fromStart ? kStartFromZero : kStart, std::memory_order_release);
}

void JackTransport::RequestStop() { fRequest.store(kStop, std::memory_order_release); }

void JackTransport::SetTempo(double beatsPerMinute) {
  if (beatsPerMinute > 0) fTempo.store(beatsPerMinute, std::memory_order_relaxed);
}

status_t JackTransport::Lead(jack_client_t* client) {
  if (client == nullptr) return ENODEV;
  if (Leading()) return 0;
  // Conditional: JACK refuses (EBUSY) while another client is the master. A client that led
  // before and was taken over asks again: the other master may have gone since.
  int result = jack_set_timebase_callback(client, 1, Timebase, this);
  if (result != 0) return result > 0 ? result : EBUSY;
  fBeatsKnown = false;
  fLeadLost.store(false);
  fLeading.store(true);
  return 0;
}

void JackTransport::Release(jack_client_t* client) {
  fLeadLost.store(false);
  if (!fLeading.exchange(false) || client == nullptr) return;
  jack_release_timebase(client);
}

void JackTransport::HoldStarts(jack_client_t* client, bool hold) {
  fHoldWanted.store(hold);
  if (client != nullptr) jack_set_sync_callback(client, hold ? Sync : nullptr, this);
}

void JackTransport::Restore(jack_client_t* client) {
  if (client != nullptr && fHoldWanted.load()) jack_set_sync_callback(client, Sync, this);
}

int32 JackTransport::PeriodsToHold(jack_nframes_t period, double rate) {
  if (period == 0) return 2;
  return 2 + int32(std::ceil(kHoldAheadSeconds * rate / double(period)));
}

// Called before the process callback, in every period the transport is starting (and once
// when a position is asked for while it is stopped). The start at a frame is held until
// PeriodsToHold periods have begun since it was first seen; the transport rolls in the
// period after the one that says it is ready.
int JackTransport::Sync(jack_transport_state_t state, jack_position_t* pos, void* data) {
  auto* self = static_cast<JackTransport*>(data);
  self->fSyncCalled = true;
  if (state != JackTransportStarting || !self->fHoldWanted.load(std::memory_order_relaxed)) {
    self->fHeld = -1;
    return 1;
  }
  const int64 frame = int64(pos->frame);
  if (self->fHeld < 0 || frame != self->fHoldFrame) {
    self->fHeld = 0;
    self->fHoldFrame = frame;
    self->fHoldPeriods = PeriodsToHold(self->fPeriod, self->fRate);
  } else {
    self->fHeld++;
  }
  return self->fHeld + 1 >= self->fHoldPeriods ? 1 : 0;
}

void JackTransport::Process(jack_client_t* client, jack_nframes_t frames, int64 streamFrame,
                            double streamZeroTime, int32 latencyFrames) {
  switch (fRequest.exchange(kNone, std::memory_order_acquire)) {
    case kStartFromZero:
      // The transport moves to the top first and starts once it is there, so that even its
      // first starting period shows the top.
      fStartAtTop = 1;
      if (Leading()) {
        // The whole position, so that even the first starting period shows bar 1 beat 1.
        jack_position_t top;
        memset(&top, 0, sizeof top);
        top.frame = 0;
        top.valid = JackPositionBBT;
        top.bar = 1;
        top.beat = 1;
        top.tick = 0;
        top.tick_double = 0;
        top.bar_start_tick = 0;
        top.beats_per_bar = float(kBeatsPerBar);
        top.beat_type = 4;
        top.ticks_per_beat = kTicksPerBeat;
        top.beats_per_minute = fTempo.load(std::memory_order_relaxed);
        jack_transport_reposition(client, &top);
      } else {
        jack_transport_locate(client, 0);
      }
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
  if (fStartAtTop > 0) {
    // A move takes two periods; past a few more, it starts anyway.
    if ((frame == 0 && fStartAtTop > 1) || fStartAtTop > 8) {
      jack_transport_start(client);
      fStartAtTop = 0;
    } else {
      fStartAtTop++;
    }
  }
  if (fExpectedFrame >= 0 && frame != fExpectedFrame) fState.relocations++;
  fState.valid = true;
  fState.rolling = state == JackTransportRolling;
  fState.starting = state == JackTransportStarting;
  fExpectedFrame = frame + (fState.rolling ? int64(frames) : 0);
  fState.period = frames;
  fState.frame = frame;
  fState.sampleRate = pos.frame_rate > 0 ? double(pos.frame_rate) : fState.sampleRate;
  fPeriod = frames;
  fRate = fState.sampleRate;
  // Bar, beat and tick as published; whether they make sense is for the reader to judge.
  fState.bbtValid = (pos.valid & JackPositionBBT) != 0;
  fState.tickExact = false;
  if (fState.bbtValid) {
    fState.bar = pos.bar;
    fState.beat = pos.beat;
    // The whole ticks lose up to a tick's worth of frames: the double ticks are exact.
    fState.tickExact = (pos.valid & JackTickDouble) != 0;
    fState.tick = fState.tickExact ? pos.tick_double : double(pos.tick);
    // Bar, beat and tick may be given for a frame before the period's start.
    if ((pos.valid & JackBBTFrameOffset) && pos.bbt_offset > 0 && pos.frame_rate > 0)
      fState.tick += double(pos.bbt_offset) * pos.beats_per_minute / 60.0 /
                     double(pos.frame_rate) * pos.ticks_per_beat;
    fState.ticksPerBeat = pos.ticks_per_beat;
    fState.beatsPerMinute = pos.beats_per_minute;
    fState.beatsPerBar = pos.beats_per_bar;
    fState.beatType = pos.beat_type;
  }
  fPosition.Read(&fState);
  fState.streamFrame = streamFrame;
  fState.streamZeroTime = streamZeroTime;
  fState.latencyFrames = latencyFrames;

  // A held start: the roll is PeriodsToHold periods after its first held period.
  // Past it, another slow-sync client holds the transport longer: when it rolls is unknown.
  const bool held = fState.starting && fSyncCalled && fHeld >= 0;
  if (held && fHeld == 0) fRollStream = streamFrame + int64(fHoldPeriods) * int64(frames);
  fState.rollStreamFrame = held && fHeld < fHoldPeriods ? fRollStream : -1;
  fState.heldPeriod = held ? fHeld : 0;
  // Held back too: the first periods after a stop, which the note-ons placed before the
  // reader heard of it were meant for.
  fSinceRolling = fState.rolling ? 0 : fSinceRolling < 1000 ? fSinceRolling + 1 : fSinceRolling;
  const bool justStopped = !fState.rolling && !fState.starting && fSinceRolling > 0 &&
                           fSinceRolling <= PeriodsToHold(frames, fState.sampleRate);
  fHeldBack = (fState.starting || justStopped) && fHoldWanted.load(std::memory_order_relaxed);
  fSyncCalled = false;

  // The timebase callback runs after each rolling period's process callback: when it did
  // not, another client has taken the role.
  if (fLeading.load(std::memory_order_relaxed) && fWasRolling && fTimebaseCalls == fTimebaseSeen)
    fLeadLost.store(true, std::memory_order_relaxed);
  fTimebaseSeen = fTimebaseCalls;
  fWasRolling = fState.rolling;

  fFeed.Write(fState);
}

// The position in beats follows the tempo period by period, so that a change of tempo
// moves the beats on from where they are rather than from frame 0. A relocation computes
// it afresh from the frame at the tempo now: frame 0 is bar 1, beat 1, tick 0.
void JackTransport::Timebase(jack_transport_state_t, jack_nframes_t, jack_position_t* pos,
                             int newPosition, void* data) {
  auto* self = static_cast<JackTransport*>(data);
  self->fTimebaseCalls++;
  const double tempo = self->fTempo.load(std::memory_order_relaxed);
  const double rate = pos->frame_rate > 0 ? double(pos->frame_rate) : 48000.0;
  const double frame = double(pos->frame);
  if (newPosition || !self->fBeatsKnown) {
    self->fBeats = frame * tempo / 60.0 / rate;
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
