// The whole instrument plays on a private JACK server with its rows on the built-in
// synthesizer and on the MIDI port, while the preloaded watch counts what its JACK process
// callbacks (the synthesizer renders in its own) and its clock's thread do once it has
// started: a reverb change, a program change (its samples loaded off the callback), a stop,
// a preview of a knob and a new start included. Meanwhile a MIDI input beside the
// instrument's output (a port of the same JACK client) receives notes, clock, SysEx,
// truncated events and a flood that overfills its ring. Any allocation, lock,
// futex, write or blocking system call on those paths fails the test; it prints the stacks
// of the first allocations and locks and the numbers of the system calls made.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "codes/RowMode.h"
#include "harness/HeadlessOrlo.h"
#include "harness/JackRecorder.h"
#include "harness/JackSender.h"
#include "harness/JackServer.h"
#include "platform/app/Messenger.h"
#include "platform/midi/MidiInputQueue.h"
#include "platform/midi/MidiLocalConsumer.h"
#include "platform/midi/MidiProducer.h"
#include "platform/midi/FluidSynthBackend.h"
#include "platform/midi/InlineOpenMp.h"
#include "platform/midi/JackMidiBackend.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/SynthBackend.h"
#include "tests/platform/midi/MidiDrainingTarget.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORLO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define ORLO_SANITIZED 1
#endif
#endif

namespace {

// The watch's kinds and categories (see RealTimeWatch.cpp).
enum { kJack = 1, kClock = 2 };
enum { kAlloc, kMutex, kFutex, kWrite, kWake, kBlock, kEntries };
const char* const kCategoryNames[] = {"allocations", "mutex locks", "futex calls", "writes",
                                      "eventfd wakes", "blocking calls"};

struct Watch {
  void (*arm)(int) = nullptr;
  long (*count)(int, int) = nullptr;
  long (*syscalls)(int, int) = nullptr;
  void (*traces)(int) = nullptr;

  bool Load() {
    arm = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "RealTimeWatchArm"));
    count = reinterpret_cast<long (*)(int, int)>(dlsym(RTLD_DEFAULT, "RealTimeWatchCount"));
    syscalls = reinterpret_cast<long (*)(int, int)>(dlsym(RTLD_DEFAULT, "RealTimeWatchSyscalls"));
    traces = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "RealTimeWatchPrintTraces"));
    return arm && count && syscalls && traces;
  }
};

void Pause(int ms) { usleep(useconds_t(ms) * 1000); }

// What the input is sent while the watch looks, one event every 10 ms from `first` on,
// round and round: notes with running status and clock inside, SysEx, a truncated event,
// the transport's messages.
void SendIntoTheInput(JackSender& sender, uint32 first, int count) {
  static const std::vector<std::vector<uint8>> kEvents = {
      {0x90, 60, 100},
      {0x90, 62, 0xf8, 100, 64, 0},
      {0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf8, 0x02, 0x03, 0xf7},
      {0xb0, 7},
      {0xfa, 0xf8, 0xf8},
      {0xf2, 0x10, 0x02, 0xe1, 0x00, 0x40},
      {0x80, 60, 64, 0x80, 62, 64, 0xfc},
  };
  for (int i = 0; i < count; i++) {
    const std::vector<uint8>& bytes = kEvents[size_t(i) % kEvents.size()];
    sender.Send(first + uint32(i) * 480, bytes.data(), bytes.size());
  }
}

TEST(RealTimeTest, CallbacksAndClockNeitherAllocateNorLockNorBlock) {
#ifdef ORLO_SANITIZED
  GTEST_SKIP() << "a sanitizer's allocator cannot be watched by a preloaded one";
#endif
  Watch watch;
  ASSERT_TRUE(watch.Load()) << "the watch is not preloaded";
  JackServer jack(48000, 256);
  ASSERT_TRUE(jack.Start());
  JackRecorder recorder("recorder");
  ASSERT_TRUE(recorder.Open());
  JackSender sender("midi source");
  MessageRecorder taken;
  MidiDrainingTarget* drainer = nullptr;
  BMidiLocalConsumer* input = nullptr;
  uint64 dropped = 0, malformed = 0;

  // Backends outlive the loopers that use them.
  static JackMidiBackend* midi = new JackMidiBackend();
  MidiBackend::Install(midi);
  auto* synth = new FluidSynthBackend(FluidSynthBackend::Mode::kRealTime);
  SynthBackend::Install(synth);
  unsigned long inlinedBefore = 0, inlined = 0;
  {
    HeadlessOrlo orlo;
    ASSERT_TRUE(synth->WaitUntilLoaded(60'000'000));
    ASSERT_EQ(synth->DriverName(), "jack");
    orlo.Instrument(1, 0);  // piano on the synthesizer
    orlo.Instrument(2, kModeMidiOut);
    orlo.MidiOut(recorder.PortName());
    orlo.Instrument(3, kModePercussion);
    for (int16 step = 0; step < 16; step++) {
      orlo.Knob(1, step, 60 + step % 7);
      orlo.Knob(2, step, 48 + step % 5);
      orlo.Knob(3, step, 36 + step % 3);
    }
    orlo.Mode(2);
    orlo.Tempo(100);

    // The input beside the instrument's output, and a source of the test's own.
    const std::string port = orlo.PortName();
    input = new BMidiLocalConsumer((port.substr(0, port.find(':')) + " input").c_str());
    ASSERT_EQ(input->Register(), 0);
    drainer = new MidiDrainingTarget(input, &taken);
    drainer->holding = true;  // until the flood has overfilled the ring
    input->SetDrainTarget(BMessenger(drainer));
    ASSERT_TRUE(sender.Open());
    auto* source = new BMidiProducer(sender.PortName().c_str(), 0);
    ASSERT_EQ(input->Connect(source), 0);
    source->Release();
    SendIntoTheInput(sender, sender.FrameNow() + 4800, 20);

    orlo.StartStop();
    Pause(1500);  // started: every path has run once

    watch.arm(1);
    inlinedBefore = InlineOpenMp::Inlined();
    SendIntoTheInput(sender, sender.FrameNow() + 2400, 300);
    Pause(800);
    sender.Flood(6000, 100000 * 256 / 48000 + 1);
    orlo.Reverb(5);
    Pause(800);
    orlo.Instrument(1, 40);  // a violin: samples not used so far
    EXPECT_TRUE(sender.WaitForWritten(6000, 10'000'000));
    drainer->holding = false;
    drainer->PostMessage(MidiDrainingTarget::kDrainNow);
    Pause(800);
    orlo.StartStop();
    Pause(600);
    orlo.Knob(1, 3, 72);  // stopped: the knob's note sounds
    Pause(600);
    orlo.StartStop();
    Pause(800);
    watch.arm(0);
    inlined = InlineOpenMp::Inlined() - inlinedBefore;
    orlo.StartStop();
    dropped = input->Dropped();
    malformed = input->Malformed();
    input->Release();
    input = nullptr;
    drainer->Quit();
  }
  sender.Close();
  SynthBackend::Install(nullptr);
  delete synth;
  MidiBackend::Install(nullptr);

  // The watch saw the paths run, with its filters in place.
  EXPECT_EQ(watch.count(0, kBlock), 0) << "a watched thread could not be filtered";
  EXPECT_GT(watch.count(kJack, kEntries), 500);
  EXPECT_GT(watch.count(kClock, kEntries), 300) << "the clock's ticks were not seen";
  EXPECT_GT(recorder.Count(), 10u);
  // The synthesizer rendered its reverb on the watched callback's thread, once a block.
  EXPECT_GT(inlined, 1000u) << "the synthesizer's effects were not rendered while watched";
  // The input's paths ran: messages taken, the ring overfilled, truncated events seen.
  EXPECT_GT(taken.Count(B_MIDI_EVENT), 1000);
  EXPECT_GT(dropped, 0u);
  EXPECT_GT(malformed, 0u);

  const struct {
    int kind;
    const char* name;
  } kPaths[] = {{kJack, "JACK process callbacks"}, {kClock, "the clock's thread"}};
  for (const auto& path : kPaths) {
    for (int category : {kAlloc, kMutex, kFutex, kWrite, kBlock}) {
      EXPECT_EQ(watch.count(path.kind, category), 0)
          << kCategoryNames[category] << " on " << path.name;
    }
    bool any = false;
    for (int category : {kAlloc, kMutex, kFutex, kWrite, kBlock})
      any = any || watch.count(path.kind, category) != 0;
    if (any) {
      for (int nr = 0; nr < 512; nr++)
        if (long n = watch.syscalls(path.kind, nr)) fprintf(stderr, "%s: syscall %d x %ld\n", path.name, nr, n);
      watch.traces(path.kind);
    }
  }
  // The clock wakes the loopers it posts to; those writes never block.
  printf("callbacks %ld, clock ticks %ld, clock's eventfd wakes %ld\n", watch.count(kJack, kEntries),
         watch.count(kClock, kEntries), watch.count(kClock, kWake));
}

}  // namespace

int main(int argc, char** argv) {
  // Start again with the watch preloaded; the servers this test starts do without it.
  bool sanitized = false;
#ifdef ORLO_SANITIZED
  sanitized = true;
#endif
  if (!sanitized && dlsym(RTLD_DEFAULT, "RealTimeWatchArm") == nullptr &&
      getenv("ORLO_RT_WATCHED") == nullptr) {
    setenv("LD_PRELOAD", ORLO_RT_WATCH, 1);
    setenv("ORLO_RT_WATCHED", "1", 1);
    execv("/proc/self/exe", argv);
    perror("execv");
    return 1;
  }
  unsetenv("LD_PRELOAD");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
