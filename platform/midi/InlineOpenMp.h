#pragma once

// FluidSynth as Debian builds it runs its reverb and chorus inside an OpenMP parallel
// region on every render call, asking for a team of one thread (synth.cpu-cores = 1).
// libgomp builds and frees a team for every such region (an aligned_alloc and a free) and
// wakes the team's barrier with a futex call, even for one thread: a real-time callback
// would allocate and make system calls four times a period at 256 frames.
//
// A team of one is the calling thread itself, so this program defines GOMP_parallel, the
// entry point GCC compiles a parallel region into, for the executable (the dynamic linker
// binds libfluidsynth's calls to it): a region that asks for exactly one thread runs its
// body on the caller, as libgomp's team of one would (outside a team omp_get_thread_num()
// is 0, omp_get_num_threads() 1, and barriers, single and task constructs run at once);
// any other region goes on to libgomp's own. Nothing else in the program uses OpenMP.
class InlineOpenMp {
public:
  // Regions run on their caller so far (for tests). Referencing it also links the entry
  // point into any program that renders.
  static unsigned long Inlined();
};
