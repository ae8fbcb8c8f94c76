#pragma once
#include "platform/app/Looper.h"

class JackMidiBackend;

// The JACK backend's watch: a looper at normal priority (never the clock's or a real-time
// thread) that every kInterval asks the backend to notice a server that has gone or come.
// It ends with Quit() (from another thread), which the backend calls once no port is left.
class JackServerWatch : public BLooper {
public:
  static constexpr bigtime_t kInterval = 250000;  // microseconds

  explicit JackServerWatch(JackMidiBackend* backend);

protected:
  void Loop() override;

private:
  JackMidiBackend* fBackend;
};
