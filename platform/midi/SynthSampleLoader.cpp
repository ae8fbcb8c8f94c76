/*
 * Loads and frees samples on a background thread, so that the renderer's program changes find them
 * in memory. Request queues a channel and program and wakes Loop; Load selects the program on the
 * loader's synthesizer, pins its preset and marks the pair ready, which TryBegin tests before the
 * renderer goes ahead. Load, UnpinUnplayed and the span from TryBegin to End exclude one another
 * through one gate. Attach must come before Start, as it fills tables that the thread then uses
 * without a lock.
 */
#include "platform/midi/SynthSampleLoader.h"

#include <fluidsynth.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <ctime>

namespace {

// How often the thread looks whether the renderer rests with presets pinned it no longer
// plays.
constexpr int kLookMs = 250;

// A preset as one number: its soundfont, bank and program.
int KeyOf(fluid_preset_t* preset) {
  // Soundfont 1, bank 128, program 5 gives 1 << 24 | 128 << 8 | 5 = 16809989; Pin and
  // UnpinUnplayed shift the three parts back out.
  return (fluid_sfont_get_id(fluid_preset_get_sfont(preset)) << 24) |
         ((fluid_preset_get_banknum(preset) & 0xffff) << 8) | (fluid_preset_get_num(preset) & 0xff);
}

}  // namespace

SynthSampleLoader::SynthSampleLoader() : fWakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  for (int c = 0; c < kChannels; c++) {
    fPlaying[c].store(kNone);
    fFirst[c] = kNone;
    for (int p = 0; p < kPrograms; p++) {
      fReady[c][p].store(false);
      fPresetOf[c][p] = kNone;
    }
  }
}

SynthSampleLoader::~SynthSampleLoader() {
  // The thread polls the descriptor, so it is joined before the descriptor is closed.
  Quit();
  if (fWakeFd >= 0) close(fWakeFd);
}

int SynthSampleLoader::PresetOn(fluid_synth_t* synth, int channel) const {
  fluid_preset_t* preset = fluid_synth_get_channel_preset(synth, channel);
  return preset != nullptr ? KeyOf(preset) : kNone;
}

void SynthSampleLoader::Attach(fluid_synth_t* loader, fluid_synth_t* renderer) {
  fLoader = loader;
  for (int c = 0; c < kChannels; c++) {
    fFirst[c] = PresetOn(renderer, c);
    if (fFirst[c] != kNone) Pin(fFirst[c]);
  }
}

void SynthSampleLoader::Start() {
  if (fLoader != nullptr && !fThread.joinable()) fThread = std::thread([this] { Loop(); });
}

void SynthSampleLoader::Quit() {
  fQuit.store(true);
  uint64 one = 1;
  // The write only cuts the wait in Loop short: if it fails, the thread still sees fQuit once its
  // poll times out.
  if (fWakeFd >= 0 && write(fWakeFd, &one, sizeof one) < 0) {
  }
  if (fThread.joinable()) fThread.join();
}

bool SynthSampleLoader::Request(uint8 channel, uint8 program) {
  if (channel < 1 || channel > kChannels || program >= kPrograms) return false;
  if (!fRequests.Push(Wanted{channel, program})) return false;
  uint64 one = 1;
  if (fWakeFd >= 0 && write(fWakeFd, &one, sizeof one) < 0) {
  }
  return true;
}

bool SynthSampleLoader::TryBegin(uint8 channel, uint8 program) {
  int free = kFree;
  if (!fGate.compare_exchange_strong(free, kRenderer, std::memory_order_acq_rel)) return false;
  // Tested under the gate, because UnpinUnplayed clears the flag while holding it: a true read
  // here holds until End.
  if (!fReady[channel - 1][program].load(std::memory_order_acquire)) {
    Give();
    return false;
  }
  return true;
}

void SynthSampleLoader::End(uint8 channel, uint8 program) {
  // Stored before the gate is released, so that UnpinUnplayed, taking it next, counts this program
  // as played.
  fPlaying[channel - 1].store(program, std::memory_order_relaxed);
  Give();
}

void SynthSampleLoader::Take() {
  for (;;) {
    int free = kFree;
    if (fGate.compare_exchange_strong(free, kLoader, std::memory_order_acq_rel)) return;
    // The renderer holds it for one program change: microseconds.
    timespec span{0, 100000};
    nanosleep(&span, nullptr);
  }
}

void SynthSampleLoader::Loop() {
  pthread_setname_np(pthread_self(), "synth samples");
  while (!fQuit.load()) {
    Wanted request;
    while (fRequests.Peek(&request)) {
      fRequests.Pop();
      Load(request);
      fHandled.fetch_add(1);
    }
    if (fResting.load(std::memory_order_acquire)) UnpinUnplayed();
    // Without an eventfd the descriptor is negative, which poll ignores: the thread then finds
    // requests by looking every kLookMs.
    pollfd fd{fWakeFd, POLLIN, 0};
    poll(&fd, 1, kLookMs);
    uint64 count;
    if (read(fWakeFd, &count, sizeof count) < 0) {
    }
  }
}

void SynthSampleLoader::Load(const Wanted& request) {
  const int c = request.channel - 1;
  // This needs no gate, since only this thread sets or clears the flag once it runs.
  if (fReady[c][request.program].load(std::memory_order_acquire)) return;
  Take();
  // The same program on the same channel gives the preset the renderer's channel will.
  fluid_synth_program_change(fLoader, c, request.program);
  const int preset = PresetOn(fLoader, c);
  if (preset != kNone) Pin(preset);
  fPresetOf[c][request.program] = preset;
  // Set last, and also when the preset is kNone, so that a program giving no preset does not hold
  // the renderer back.
  fReady[c][request.program].store(true, std::memory_order_release);
  Give();
}

void SynthSampleLoader::Pin(int preset) {
  // Several pairs can give the same preset; it is pinned once, so the single unpin later matches.
  if (!fPinned.insert(preset).second) return;
  fluid_synth_pin_preset(fLoader, preset >> 24, (preset >> 8) & 0xffff, preset & 0xff);
  fPinnedCount.store(fPinned.size());
}

void SynthSampleLoader::UnpinUnplayed() {
  std::set<int> playing;
  for (int c = 0; c < kChannels; c++) {
    const int program = fPlaying[c].load(std::memory_order_relaxed);
    playing.insert(program == kNone ? fFirst[c] : fPresetOf[c][program]);
  }
  bool any = false;
  // A first look without the gate, so the renderer is not shut out when there is nothing to free.
  for (int preset : fPinned) any = any || playing.count(preset) == 0;
  if (!any) return;
  Take();
  // Read again under the gate: the renderer changes no program meanwhile.
  playing.clear();
  for (int c = 0; c < kChannels; c++) {
    const int program = fPlaying[c].load(std::memory_order_relaxed);
    playing.insert(program == kNone ? fFirst[c] : fPresetOf[c][program]);
  }
  for (auto it = fPinned.begin(); it != fPinned.end();) {
    const int preset = *it;
    if (playing.count(preset) != 0) {
      ++it;
      continue;
    }
    for (int c = 0; c < kChannels; c++)
      for (int p = 0; p < kPrograms; p++)
        if (fPresetOf[c][p] == preset) {
          // Cleared for every pair that gave this preset: each needs a new Request before TryBegin
          // lets it through.
          fReady[c][p].store(false, std::memory_order_relaxed);
          fPresetOf[c][p] = kNone;
        }
    fluid_synth_unpin_preset(fLoader, preset >> 24, (preset >> 8) & 0xffff, preset & 0xff);
    it = fPinned.erase(it);
  }
  fPinnedCount.store(fPinned.size());
  Give();
}
