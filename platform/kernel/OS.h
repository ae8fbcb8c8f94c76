#pragma once
// Kernel services: time, sleeping and thread priorities.

#include <cstdint>

typedef int64_t bigtime_t;
typedef int32_t status_t;
typedef int32_t team_id;
typedef int32_t int32;
typedef int16_t int16;
typedef int64_t int64;
typedef int8_t int8;
typedef uint64_t uint64;
typedef uint32_t uint32;
typedef uint16_t uint16;
typedef uint8_t uint8;
typedef uintptr_t addr_t;

enum : status_t {
  B_OK = 0,
  B_ERROR = -1,
  B_BAD_VALUE = -2,
  B_NAME_NOT_FOUND = -3,
  B_NO_MEMORY = -4,
  B_TIMED_OUT = -5,
  B_BAD_PORT_ID = -6,
  B_BAD_TEAM_ID = -7,
  B_WOULD_BLOCK = -8,
};

enum : int32 {
  B_NORMAL_PRIORITY = 10,
  B_REAL_TIME_PRIORITY = 120,
};

constexpr bigtime_t B_INFINITE_TIMEOUT = INT64_MAX;

// Microseconds of CLOCK_MONOTONIC (or of the installed time source).
bigtime_t system_time();
// Sleep a span of microseconds.
void snooze(bigtime_t microseconds);
// Sleep until system_time() reaches `deadline`; a deadline already past returns at once.
// Afterwards the calling thread's logical time is the deadline (as media time).
void snooze_until(bigtime_t deadline);

// Media time (see MediaTimeSource): the frames of the audio stream the note output plays
// through, in microseconds, or the system time without one. `base`, when given, receives
// the base the time belongs to.
bigtime_t media_time(int32* base = nullptr);
// Sleep until media time reaches `*deadline`, a moment of base `*base`: on the system
// timer, to the system time the latest frame/time pair gives for it, a little early. A
// deadline already past returns at once. A deadline of an older base is first moved into
// the current one (and `*deadline`, `*base` updated). Afterwards the calling thread's
// logical time is the deadline.
void snooze_until_media(bigtime_t* deadline, int32* base);

// The moment the calling thread means to act at: the deadline it last woke for from
// snooze_until, or the time carried by the message it is handling. Outside either it is
// the real time (as media time). Output that happens "at once" is placed at this moment.
bigtime_t logical_time();
void set_logical_time(bigtime_t when);
void clear_logical_time();

// Gives the calling thread a priority: B_REAL_TIME_PRIORITY and above asks for SCHED_FIFO;
// when the system refuses, the thread stays at normal priority with minimal timer slack and
// the program says once on stderr how to enable real-time scheduling.
void set_thread_priority(int32 priority);
// True on a thread that asked for B_REAL_TIME_PRIORITY (granted or not): such a thread never
// allocates where it could wait instead, and drops what it cannot send without allocating.
bool is_real_time_thread();
