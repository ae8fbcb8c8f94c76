// A watch over the real-time paths of a process, loaded with LD_PRELOAD.
//
// Watched are every JACK process callback of the process (the watch wraps each callback
// passed to jack_set_process_callback) and the thread named "clock" (from the moment it
// asks for its scheduling). While the watch is armed (RealTimeWatchArm), it counts what
// those paths do:
//   alloc   malloc, calloc, realloc, free, aligned_alloc, posix_memalign, memalign
//   mutex   pthread_mutex_lock, _trylock, _timedlock
//   futex   the futex system call, however it is made (libgomp and glibc make it directly)
//   write   the write system calls (write, writev, pwrite), eventfd writes apart
//   wake    writes to an eventfd: the non-blocking wake of a waiting looper
//   block   other system calls that can block or that allocate: read, poll, sleeps but the
//           clock's own sleep until its next tick, opens, memory mappings
//   entries callbacks run, and the clock's sleeps until its ticks
// System calls are seen with a seccomp filter on each watched thread that hands them to a
// supervising thread of the watch (user notification): it counts those made inside a
// watched path and lets every call go on unchanged. Library calls are seen by interposing
// them.
//
// The test reads the counts through the functions at the end (found with dlsym).
#include <dlfcn.h>
#include <execinfo.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

enum Kind { kNone = 0, kJack = 1, kClock = 2, kKinds = 3 };
enum Category { kAlloc, kMutex, kFutex, kWrite, kWake, kBlock, kEntries, kCategories };

constexpr int kTraces = 4;
constexpr int kTraceDepth = 16;

struct Trace {
  int category;
  int depth;
  void* frames[kTraceDepth];
};

std::atomic<bool> gArmed{false};
std::atomic<long> gCounts[kKinds][kCategories];
std::atomic<long> gSyscalls[kKinds][512];
std::atomic<int> gTraceCount[kKinds];
Trace gTraces[kKinds][kTraces];

__attribute__((tls_model("initial-exec"))) thread_local int tKind = kNone;     // this thread's path
__attribute__((tls_model("initial-exec"))) thread_local bool tInside = false;  // in a watched path
__attribute__((tls_model("initial-exec"))) thread_local bool tFiltered = false;
__attribute__((tls_model("initial-exec"))) thread_local bool tTracing = false;

bool Watching() { return tInside && gArmed.load(std::memory_order_relaxed); }

void Count(int category) {
  const int kind = tKind;
  gCounts[kind][category].fetch_add(1, std::memory_order_relaxed);
  if (tTracing || category == kEntries || category == kWake) return;
  const int slot = gTraceCount[kind].fetch_add(1, std::memory_order_relaxed);
  if (slot >= kTraces) return;
  // backtrace() was primed at load, so it neither allocates nor loads anything here.
  tTracing = true;
  gTraces[kind][slot].category = category;
  gTraces[kind][slot].depth = backtrace(gTraces[kind][slot].frames, kTraceDepth);
  tTracing = false;
}

// The watched threads, as the supervisor sees them: by thread id, with the listening end
// of each one's filter and whether it is inside a watched path now.
struct Watched {
  std::atomic<pid_t> tid{0};
  std::atomic<int> fd{-1};
  std::atomic<int> kind{kNone};
  std::atomic<bool> inside{false};
};
constexpr int kMaxWatched = 64;
Watched gWatched[kMaxWatched];
std::atomic<int> gWatchedCount{0};
__attribute__((tls_model("initial-exec"))) thread_local Watched* tSlot = nullptr;

void SetInside(bool inside) {
  tInside = inside;
  if (tSlot != nullptr) tSlot->inside.store(inside, std::memory_order_release);
}

void CountFor(int kind, int category) {
  gCounts[kind][category].fetch_add(1, std::memory_order_relaxed);
}

bool IsEventFd(pid_t tid, long fd) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/fd/%ld", int(tid), fd);
  char target[64];
  const ssize_t got = readlink(path, target, sizeof target - 1);
  if (got <= 0) return false;
  target[got] = '\0';
  return strstr(target, "eventfd") != nullptr;
}

void Classify(const seccomp_notif& call) {
  // Threads a watched thread starts share its filter; only the watched ones count.
  const Watched* found = nullptr;
  const int count = gWatchedCount.load(std::memory_order_acquire);
  for (int i = 0; i < count && i < kMaxWatched && found == nullptr; i++)
    if (gWatched[i].tid.load() == pid_t(call.pid)) found = &gWatched[i];
  if (found == nullptr) return;
  const Watched& w = *found;
  if (!w.inside.load(std::memory_order_acquire) || !gArmed.load(std::memory_order_relaxed)) return;
  const int kind = w.kind.load();
  const int nr = call.data.nr;
  if (nr >= 0 && nr < 512) gSyscalls[kind][nr].fetch_add(1, std::memory_order_relaxed);
  switch (nr) {
    case SYS_futex:
      CountFor(kind, kFutex);
      break;
    case SYS_write:
    case SYS_writev:
    case SYS_pwrite64:
      CountFor(kind, IsEventFd(pid_t(call.pid), long(call.data.args[0])) ? kWake : kWrite);
      break;
    case SYS_clock_nanosleep:
      // The clock's own sleep until its next tick is what it is meant to do.
      CountFor(kind, kind == kClock ? kEntries : kBlock);
      break;
    default:
      CountFor(kind, kBlock);
      break;
  }
}

// Answers every watched thread's system calls: counts them, then lets them go on. Never
// allocates: a watched thread may hold the allocator's lock while it waits here.
void* Supervise(void*) {
  pollfd fds[kMaxWatched];
  int slots[kMaxWatched];
  for (;;) {
    int n = 0;
    const int count = gWatchedCount.load(std::memory_order_acquire);
    for (int i = 0; i < count && i < kMaxWatched; i++) {
      const int fd = gWatched[i].fd.load(std::memory_order_acquire);
      if (fd < 0) continue;
      fds[n] = pollfd{fd, POLLIN, 0};
      slots[n++] = i;
    }
    if (poll(fds, nfds_t(n), 5) <= 0) continue;
    for (int j = 0; j < n; j++) {
      Watched& w = gWatched[slots[j]];
      if (fds[j].revents & POLLIN) {
        seccomp_notif call;
        memset(&call, 0, sizeof call);
        if (ioctl(fds[j].fd, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) continue;
        Classify(call);
        seccomp_notif_resp answer;
        memset(&answer, 0, sizeof answer);
        answer.id = call.id;
        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ioctl(fds[j].fd, SECCOMP_IOCTL_NOTIF_SEND, &answer);
      } else if (fds[j].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // The thread has ended.
        w.fd.store(-1, std::memory_order_release);
        close(fds[j].fd);
      }
    }
  }
  return nullptr;
}

// Hands the system calls of interest made on the calling thread to the supervisor.
void FilterThisThread() {
  if (tFiltered) return;
  tFiltered = true;
  static const int kTrapped[] = {
      SYS_futex,     SYS_write,      SYS_writev,      SYS_pwrite64,    SYS_read,
      SYS_readv,     SYS_pread64,    SYS_poll,        SYS_ppoll,       SYS_select,
      SYS_pselect6,  SYS_epoll_wait, SYS_epoll_pwait, SYS_nanosleep,   SYS_clock_nanosleep,
      SYS_open,      SYS_openat,     SYS_close,       SYS_mmap,        SYS_munmap,
      SYS_mremap,    SYS_brk,        SYS_madvise,     SYS_mprotect,    SYS_sendto,
      SYS_sendmsg,   SYS_recvfrom,   SYS_recvmsg,     SYS_ioctl,       SYS_sched_yield,
      SYS_newfstatat, SYS_fstat,     SYS_msync,       SYS_fsync,       SYS_getdents64};
  constexpr int kCount = sizeof kTrapped / sizeof kTrapped[0];
  sock_filter program[8 + 2 * kCount];
  int n = 0;
  auto op = [&](uint16_t code, uint32_t k, uint8_t jt, uint8_t jf) {
    program[n++] = sock_filter{code, jt, jf, k};
  };
  // Another architecture's calls pass.
  op(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch), 0, 0);
  op(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0);
  op(BPF_RET | BPF_K, SECCOMP_RET_ALLOW, 0, 0);
  op(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr), 0, 0);
  for (int i = 0; i < kCount; i++) {
    op(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(kTrapped[i]), 0, 1);
    op(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF, 0, 0);
  }
  op(BPF_RET | BPF_K, SECCOMP_RET_ALLOW, 0, 0);
  sock_fprog fprog{uint16_t(n), program};

  // Each thread claims a slot of its own: JACK starts the callbacks of several clients at
  // once, and two threads that took the same slot would lose one listener, whose calls then
  // wait for an answer for ever.
  const int slot = gWatchedCount.fetch_add(1, std::memory_order_acq_rel);
  if (slot >= kMaxWatched) return;
  Watched& w = gWatched[slot];
  w.tid.store(pid_t(syscall(SYS_gettid)));
  w.kind.store(tKind);
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  const long fd = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER,
                          &fprog);
  if (fd < 0) {
    perror("RealTimeWatch: seccomp");
    gCounts[0][kBlock].fetch_add(1);  // the watch could not see: reported as a failure
    return;
  }
  // From here on this thread's calls wait for the supervisor, which picks the new listener
  // up within its next poll.
  tSlot = &w;
  w.fd.store(int(fd), std::memory_order_release);
}

// The wrapped JACK process callbacks.
typedef int (*ProcessCallback)(uint32_t frames, void* arg);
struct Wrapped {
  ProcessCallback callback;
  void* arg;
};
constexpr int kMaxWrapped = 64;
Wrapped gWrapped[kMaxWrapped];
std::atomic<int> gWrappedCount{0};

int Trampoline(uint32_t frames, void* arg) {
  auto* wrapped = static_cast<Wrapped*>(arg);
  if (tKind == kNone) tKind = kJack;
  FilterThisThread();
  SetInside(true);
  if (gArmed.load(std::memory_order_relaxed)) Count(kEntries);
  const int result = wrapped->callback(frames, wrapped->arg);
  SetInside(false);
  return result;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

typedef int (*MutexFn)(pthread_mutex_t*);
typedef int (*TimedMutexFn)(pthread_mutex_t*, const timespec*);
typedef int (*SetProcessFn)(void*, ProcessCallback, void*);
typedef int (*SchedFn)(pthread_t, int, const sched_param*);
// The real functions, found on first use: other libraries' constructors may lock before
// this one's has run.
template <typename F>
F Real(std::atomic<F>& slot, const char* name) {
  F f = slot.load(std::memory_order_acquire);
  if (f == nullptr) {
    f = Next<F>(name);
    slot.store(f, std::memory_order_release);
  }
  return f;
}
std::atomic<MutexFn> gLock, gTryLock;
std::atomic<TimedMutexFn> gTimedLock;
std::atomic<SchedFn> gSetSched;
std::atomic<SetProcessFn> gSetProcess;

__attribute__((constructor)) void Load() {
  void* frames[2];
  backtrace(frames, 2);  // loads the unwinder now, not on a watched thread
  pthread_t supervisor;
  if (pthread_create(&supervisor, nullptr, Supervise, nullptr) == 0) pthread_detach(supervisor);
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  if (Watching()) Count(kAlloc);
  return __libc_malloc(size);
}

void* calloc(size_t n, size_t size) {
  if (Watching()) Count(kAlloc);
  return __libc_calloc(n, size);
}

void* realloc(void* p, size_t size) {
  if (Watching()) Count(kAlloc);
  return __libc_realloc(p, size);
}

void free(void* p) {
  if (p != nullptr && Watching()) Count(kAlloc);
  __libc_free(p);
}

void* aligned_alloc(size_t alignment, size_t size) {
  if (Watching()) Count(kAlloc);
  return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) {
  if (Watching()) Count(kAlloc);
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (Watching()) Count(kAlloc);
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  if (Watching()) Count(kMutex);
  return Real(gLock, "pthread_mutex_lock")(mutex);
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) {
  if (Watching()) Count(kMutex);
  return Real(gTryLock, "pthread_mutex_trylock")(mutex);
}

int pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* until) {
  if (Watching()) Count(kMutex);
  return Real(gTimedLock, "pthread_mutex_timedlock")(mutex, until);
}

int jack_set_process_callback(void* client, ProcessCallback callback, void* arg) {
  SetProcessFn real = Real(gSetProcess, "jack_set_process_callback");
  const int slot = gWrappedCount.fetch_add(1);
  if (slot >= kMaxWrapped || callback == nullptr) return real(client, callback, arg);
  gWrapped[slot] = Wrapped{callback, arg};
  return real(client, Trampoline, &gWrapped[slot]);
}

// The clock's thread is known by its name when it asks for its scheduling; from then on
// all it does is watched.
int pthread_setschedparam(pthread_t thread, int policy, const sched_param* param) {
  const int result = Real(gSetSched, "pthread_setschedparam")(thread, policy, param);
  char name[16] = {};
  if (pthread_equal(thread, pthread_self()) && prctl(PR_GET_NAME, name, 0, 0, 0) == 0 &&
      strcmp(name, "clock") == 0 && tKind == kNone) {
    tKind = kClock;
    FilterThisThread();
    SetInside(true);
  }
  return result;
}

// For the test.
void RealTimeWatchArm(int on) { gArmed.store(on != 0); }
long RealTimeWatchCount(int kind, int category) { return gCounts[kind][category].load(); }
long RealTimeWatchSyscalls(int kind, int nr) { return gSyscalls[kind][nr].load(); }
// Writes the stacks of the first offences of a kind to standard error.
void RealTimeWatchPrintTraces(int kind) {
  static const char* const kNames[] = {"alloc", "mutex", "futex", "write", "wake", "block"};
  const int count = gTraceCount[kind].load() < kTraces ? gTraceCount[kind].load() : kTraces;
  for (int i = 0; i < count; i++) {
    const Trace& t = gTraces[kind][i];
    const char* name = t.category >= 0 && t.category < 6 ? kNames[t.category] : "?";
    write(2, "--- ", 4);
    write(2, name, strlen(name));
    write(2, "\n", 1);
    backtrace_symbols_fd(const_cast<void**>(t.frames), t.depth, 2);
  }
}

}  // extern "C"
