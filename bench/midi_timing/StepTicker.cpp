/*
 * Keeps itself going by posting its own tick message: each pass sleeps to a deadline, records,
 * sends, then moves the deadline by a fixed step, so one late wake does not shift the later
 * deadlines.
 */
#include "bench/midi_timing/StepTicker.h"

#include <jack/jack.h>

#include "app/MessageCodes.h"

namespace {
constexpr uint32 kTickMessage = FourCC("btik");
}

StepTicker::StepTicker(BLooper* output, int steps, int ticksPerStep, int gateTicks)
    : BLooper(nullptr, B_REAL_TIME_PRIORITY, 100),
      fOutput(output),
      fSteps(steps),
      fTicksPerStep(ticksPerStep),
      fGateTicks(gateTicks) {
  moments.reserve(size_t(steps));
  jackMoments.reserve(size_t(steps));
  wakeLateness.reserve(size_t(steps * ticksPerStep));
}

void StepTicker::Begin(bigtime_t start) {
  fNext = media_time(&fBase) + (start - system_time());
  PostMessage(kTickMessage);
}

void StepTicker::MessageReceived(BMessage* message) {
  if (message->what != kTickMessage) return;
  snooze_until_media(&fNext, &fBase);
  const bigtime_t now = media_time();
  wakeLateness.push_back(now - fNext);
  const int phase = fTick % fTicksPerStep;
  const int step = fTick / fTicksPerStep;
  if (phase == 0) {
    BMessage on(MSG_NOTE_ON);
    on.AddInt16(FIELD_STEP, int16(step % 16));
    fOutput->PostMessage(&on);
    moments.push_back(fNext);
    // Steps JACK's clock back by the time elapsed since the deadline, so a wake 300 microseconds
    // late still records the deadline.
    jackMoments.push_back(jack_get_time() - uint64(media_time() - fNext));
  } else if (phase == fGateTicks) {
    fOutput->PostMessage(MSG_NOTE_OFF);
  }
  fTick++;
  fNext += kTick;
  if (fTick >= fSteps * fTicksPerStep) {
    // Publishes the vectors: a thread that sees Done() true also sees their entries.
    fDone.store(true, std::memory_order_release);
    return;
  }
  PostMessage(kTickMessage);
}
