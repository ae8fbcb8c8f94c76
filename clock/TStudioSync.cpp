/*
 * Turns the clock's steps and the transport's state into messages for the note output and the
 * view. The mode in fSync decides whether the transport is followed, led or left alone. While it
 * places the steps, PlanWake reads it and returns the next wake; for MIDI clock, StartClockStep
 * lays out a step, GiveMidiClocks posts its clocks as they fall due and EndMidiClock closes the
 * run.
 */
#include "clock/TStudioSync.h"

#include <cmath>

#include "codes/MessageCodes.h"
#include "platform/app/Looper.h"
#include "platform/midi/TransportFeed.h"

namespace {

constexpr uint8 kMidiClock = 0xf8;
constexpr uint8 kMidiStart = 0xfa;
constexpr uint8 kMidiContinue = 0xfb;
constexpr uint8 kMidiStop = 0xfc;

}  // namespace

TStudioSync::TStudioSync(BLooper* output, BHandler* view) : fOutput(output), fView(view) {}

bool TStudioSync::Accepts(int32 sync) const {
  return sync >= SYNC_OFF && sync <= SYNC_LEAD && sync != fSync;
}

// Neither checks the choice with Accepts nor sends a pending MIDI Stop; both are left to the
// caller.
void TStudioSync::Choose(int32 sync, bigtime_t stepLength) {
  fSync = sync;
  fFollower.Reset();
  BMessage forward(MSG_SYNC);
  forward.AddInt32(FIELD_DATA, sync);
  PostToOutput(forward);
  if (sync == SYNC_LEAD) PostLeadTempo(stepLength, 0);
  // A shown tempo of 0 clears the master's tempo from the view, and is sent only if one was
  // showing.
  if (sync != SYNC_FOLLOW && fShownTempo != 0) {
    fShownTempo = 0;
    BMessage shown(MSG_TRANSPORT_TEMPO);
    shown.AddInt64(FIELD_DATA, 0);
    PostToView(shown);
  }
}

bool TStudioSync::FollowsTransport() const {
  return fTransport != nullptr && (fSync == SYNC_FOLLOW || fSync == SYNC_LEAD);
}

bool TStudioSync::Leads() const { return fSync == SYNC_LEAD; }

bool TStudioSync::SendsMidiClock() const { return fSync == SYNC_MIDI_CLOCK; }

TStudioSync::Plan TStudioSync::PlanWake(bigtime_t now, bigtime_t tickPeriod, bool running,
                                        double ownStep, int32 runLength) {
  // Reads fTransport unchecked, so FollowsTransport must hold before this is called.
  const Plan plan = fFollower.Next(fTransport->Read(), now, tickPeriod, running, ownStep,
                                   runLength);
  if (plan.fault != 0) {
    // Without a tempo in the plan the clock's own step stands in: 125000 µs gives 120 BPM. ownStep
    // must not be 0 then.
    const double bpm = plan.beatsPerMinute > 0 ? plan.beatsPerMinute : 15e6 / ownStep;
    PostToOutput(TransportFaultMessage(plan.fault, std::llround(bpm * 1e6)));
  }
  if (fSync != SYNC_FOLLOW) return plan;
  // Compared as whole micro-BPM, so the view hears only of a changed tempo, not of every wake.
  const int64 shown = std::llround(plan.beatsPerMinute * 1e6);
  if (shown != fShownTempo) {
    fShownTempo = shown;
    BMessage tempoShown(MSG_TRANSPORT_TEMPO);
    tempoShown.AddInt64(FIELD_DATA, shown);
    PostToView(tempoShown);
  }
  return plan;
}

bool TStudioSync::StoppedBefore(double ownStep) {
  return fFollower.StoppedBefore(fTransport->Read(), ownStep);
}

void TStudioSync::StartClockStep(bool running, int32 step, bigtime_t start, bigtime_t length) {
  if (running && !fClockPlaying) {
    if (step == 0) {
      PostToOutput(MidiClockMessage(kMidiStart, start));
    } else {
      // Resuming mid-pattern: where, then go on from there.
      PostToOutput(SongPositionMessage(step, start));
      // Continue carries no position of its own, so the song position has to go out before it.
      PostToOutput(MidiClockMessage(kMidiContinue, start));
    }
    fClockPlaying = true;
  }
  // Done with or without a run, so clocks go on between runs too.
  fMidiClock.StepStarts(start, length);
}

void TStudioSync::GiveMidiClocks(bigtime_t until) {
  // A step has no more clocks than this, so Due never holds one back for want of room.
  bigtime_t moments[TMidiClock::kClocksPerStep];
  const int count = fMidiClock.Due(until, moments, TMidiClock::kClocksPerStep);
  for (int i = 0; i < count; i++) PostToOutput(MidiClockMessage(kMidiClock, moments[i]));
}

void TStudioSync::EndMidiClock(bigtime_t when) {
  // Stop answers a Start or Continue already sent; a second call does nothing.
  if (!fClockPlaying) return;
  fClockPlaying = false;
  PostToOutput(MidiClockMessage(kMidiStop, when));
}

void TStudioSync::PostLeadTempo(bigtime_t stepLength, int64 microBpm) {
  PostToOutput(LeadTempoMessage(stepLength, microBpm));
}

void TStudioSync::PostTransport(TransportRequest what) { PostToOutput(TransportMessage(what)); }

void TStudioSync::PostToOutput(const BMessage& message) {
  if (fOutput != nullptr) fOutput->PostMessage(&message);
}

void TStudioSync::PostToView(const BMessage& message) { fView.SendMessage(&message); }
