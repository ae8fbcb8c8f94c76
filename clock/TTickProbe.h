#pragma once
#include "platform/kernel/OS.h"

// Watches the step clock's tick from inside: told, on the clock's own thread, the deadline
// each tick slept until and the time at which it woke, both in media time. Used by measurements; the
// clock asks nothing of it and a clock without a probe pays one untaken branch per tick.
class TTickProbe {
public:
  virtual ~TTickProbe() = default;
  virtual void TickWoke(bigtime_t deadline, bigtime_t woke) = 0;
};
