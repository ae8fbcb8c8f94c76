/*
 * Decides which MIDI service the process uses. Current returns what Install stored or, when that
 * is null, the result of Choose, which runs once and is then kept. The JACK and ALSA backends are
 * function-local statics, so one that is not picked is never constructed here.
 */
#include "platform/midi/MidiBackend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/midi/AlsaMidiBackend.h"
#include "platform/midi/JackMidiBackend.h"
#include "platform/midi/JackProbe.h"
#include "platform/midi/MidiConsumerPort.h"
#include "platform/kernel/PrintableText.h"

namespace {

std::atomic<MidiBackend*> sInstalled{nullptr};

JackMidiBackend& Jack() {
  static JackMidiBackend jack;
  return jack;
}

AlsaMidiBackend& Alsa() {
  static AlsaMidiBackend alsa;
  return alsa;
}

// JACK while a server runs, else the ALSA sequencer when there is one, else JACK again (a
// server started later is joined). ORLO_MIDI=jack or =alsa decides instead.
MidiBackend* Choose() {
  if (const char* forced = getenv("ORLO_MIDI"); forced != nullptr && *forced != '\0') {
    if (strcmp(forced, "jack") == 0) return &Jack();
    if (strcmp(forced, "alsa") == 0) return &Alsa();
    fprintf(stderr, "ORLO_MIDI=%s is neither jack nor alsa; choosing by what runs\n",
            PrintableText::Of(forced).c_str());
  }
  if (JackProbe::ServerRunning()) return &Jack();
  if (AlsaMidiBackend::SequencerPresent()) return &Alsa();
  return &Jack();
}

}  // namespace

MidiBackend* MidiBackend::Current() {
  // Pairs with Install's release store: a thread that sees the pointer also sees the backend
  // behind it fully built.
  MidiBackend* installed = sInstalled.load(std::memory_order_acquire);
  if (installed != nullptr) return installed;
  static MidiBackend* const chosen = Choose();
  return chosen;
}

void MidiBackend::Install(MidiBackend* backend) {
  // Only the pointer is kept, so the caller's backend must outlive its use here.
  sInstalled.store(backend, std::memory_order_release);
}

std::unique_ptr<MidiConsumerPort> MidiBackend::CreateConsumer(const char*, MidiInputQueue*) {
  return std::make_unique<MidiConsumerPort>();
}
