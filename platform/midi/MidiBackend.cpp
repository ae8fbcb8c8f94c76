#include "platform/midi/MidiBackend.h"

#include <atomic>

#include "platform/midi/JackMidiBackend.h"

namespace {
std::atomic<MidiBackend*> sInstalled{nullptr};
}

MidiBackend* MidiBackend::Current() {
  MidiBackend* installed = sInstalled.load(std::memory_order_acquire);
  if (installed != nullptr) return installed;
  static JackMidiBackend jack;
  return &jack;
}

void MidiBackend::Install(MidiBackend* backend) {
  sInstalled.store(backend, std::memory_order_release);
}
