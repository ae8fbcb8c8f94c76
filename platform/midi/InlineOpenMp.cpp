#include "platform/midi/InlineOpenMp.h"

#include <dlfcn.h>

#include <atomic>

namespace {

typedef void (*RegionBody)(void*);
typedef void (*ParallelEntry)(RegionBody, void*, unsigned, unsigned);

std::atomic<unsigned long> sInlined{0};
std::atomic<ParallelEntry> sLibgomp{nullptr};

}  // namespace

unsigned long InlineOpenMp::Inlined() { return sInlined.load(std::memory_order_relaxed); }

// GCC's code for `#pragma omp parallel num_threads(n)` calls this with the region's body
// and its shared data. Never allocates, locks or waits for a team of one.
extern "C" __attribute__((visibility("default"))) void GOMP_parallel(RegionBody body, void* data,
                                                                     unsigned threads,
                                                                     unsigned flags) {
  if (threads == 1) {
    sInlined.fetch_add(1, std::memory_order_relaxed);
    body(data);
    return;
  }
  ParallelEntry libgomp = sLibgomp.load(std::memory_order_acquire);
  if (libgomp == nullptr) {
    libgomp = reinterpret_cast<ParallelEntry>(dlsym(RTLD_NEXT, "GOMP_parallel"));
    sLibgomp.store(libgomp, std::memory_order_release);
  }
  if (libgomp != nullptr) {
    libgomp(body, data, threads, flags);
  } else {
    body(data);  // no libgomp loaded: the caller alone is a team
  }
}
