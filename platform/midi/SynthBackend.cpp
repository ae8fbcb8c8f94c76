#include "platform/midi/SynthBackend.h"

#include <atomic>

#include "platform/midi/FluidSynthBackend.h"

namespace {
std::atomic<SynthBackend*> sInstalled{nullptr};
}

SynthBackend* SynthBackend::Current() {
  SynthBackend* installed = sInstalled.load(std::memory_order_acquire);
  if (installed != nullptr) return installed;
  // The process's own synthesizer, made on first use and never destroyed: its audio thread
  // may still be running while the process exits.
  static FluidSynthBackend* synthesizer = new FluidSynthBackend(FluidSynthBackend::Mode::kRealTime);
  return synthesizer;
}

void SynthBackend::Install(SynthBackend* backend) {
  sInstalled.store(backend, std::memory_order_release);
}
