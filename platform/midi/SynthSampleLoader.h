#pragma once
#include <atomic>
#include <set>
#include <thread>

#include "platform/kernel/OS.h"
#include "platform/midi/MidiEventRing.h"

typedef struct _fluid_synth_t fluid_synth_t;

// Brings the samples of the programs the synthesizer is told to play into memory before
// the renderer plays them, on a thread of its own ("synth samples", normal priority), so
// that the audio callback never reads, allocates or frees samples.
//
// FluidSynth loads a program's samples when a channel selects it (dynamic sample loading)
// and frees them when no channel uses it any more, on the thread that changes the program.
// So the soundfont is loaded into a second synthesizer that never renders (the loader's);
// the renderer's synthesizer plays the same soundfont object. For every program change
// sent, this thread selects the same program on the same channel of the loader's
// synthesizer (FluidSynth's fallbacks apply alike) and pins the preset it gets
// (fluid_synth_pin_preset): its samples are loaded, and a channel of the renderer that
// leaves it no longer frees them. The renderer applies a program change only once its
// preset is ready (TryBegin), so there it only counts references. Presets pinned that no
// channel of the renderer plays are unpinned, and their samples freed, on this thread while
// the renderer rests: no voice sounds then, and none of theirs can start.
//
// FluidSynth keeps the samples' use counts in plain fields, so the two never change them at
// once: a gate of one atomic word is held by this thread while it loads or frees, and by the
// renderer while it changes a program. The renderer never waits for it: a program change
// that finds it taken (or its samples not ready) waits for the next block.
class SynthSampleLoader {
public:
  SynthSampleLoader();
  ~SynthSampleLoader();
  SynthSampleLoader(const SynthSampleLoader&) = delete;
  SynthSampleLoader& operator=(const SynthSampleLoader&) = delete;

  // Before Start, on the thread that loaded them: the synthesizer holding the soundfont
  // and the renderer's, which plays it. Pins the presets the renderer's channels have now.
  void Attach(fluid_synth_t* loader, fluid_synth_t* renderer);
  // Starts the thread (once, after Attach); Quit ends it.
  void Start();
  void Quit();

  // Any thread, never blocks or allocates: program `program` (0..127) is coming on channel
  // `channel` (1..16). False (nothing queued) when the queue is full.
  bool Request(uint8 channel, uint8 program);

  // The renderer (real time, never waits). True when the samples of `program` on
  // `channel` are in memory and the gate is the renderer's: it changes the program, then
  // calls End.
  bool TryBegin(uint8 channel, uint8 program);
  void End(uint8 channel, uint8 program);
  // The renderer rests (no voice sounds) or renders again.
  void SetRendererResting(bool resting) { fResting.store(resting, std::memory_order_release); }

  // For tests: presets pinned now, and program requests handled.
  size_t Pinned() const { return fPinnedCount.load(); }
  uint64 Handled() const { return fHandled.load(); }

private:
  struct Wanted {
    uint8 channel;
    uint8 program;
  };
  static constexpr int kChannels = 16;
  static constexpr int kPrograms = 128;
  static constexpr int kNone = -1;

  void Loop();
  void Load(const Wanted& request);
  void UnpinUnplayed();
  void Pin(int preset);
  void Take();
  void Give() { fGate.store(kFree, std::memory_order_release); }
  // bank << 8 | program of what the loader's channel plays, or kNone.
  int PresetOn(fluid_synth_t* synth, int channel) const;

  enum Gate : int { kFree, kRenderer, kLoader };
  std::atomic<int> fGate{kFree};
  fluid_synth_t* fLoader = nullptr;
  int fSoundFont = 0;
  MidiEventRing<Wanted, 256> fRequests;
  int fWakeFd = -1;
  std::thread fThread;
  std::atomic<bool> fQuit{false};
  std::atomic<bool> fResting{false};
  std::atomic<size_t> fPinnedCount{0};
  std::atomic<uint64> fHandled{0};

  // (channel, program) whose preset is pinned: the renderer may change to it.
  std::atomic<bool> fReady[kChannels][kPrograms];
  // The program each channel of the renderer last changed to, or kNone for the one it had
  // when attached.
  std::atomic<int> fPlaying[kChannels];

  // This thread's own (Attach's before it starts): the preset each (channel, program)
  // gives, the presets each channel had when attached, and the presets pinned.
  int fPresetOf[kChannels][kPrograms];
  int fFirst[kChannels];
  std::set<int> fPinned;
};
