#pragma once
#include <sys/types.h>

#include <string>

typedef struct _jack_client jack_client_t;

// QMidiArp, a step sequencer that counts in JACK frames, playing beside the instrument in
// the same server for comparison: one sequencer module of sixteenths at 125 bpm (a step
// every 120 ms, the bench's grid), started and stopped by JACK transport. It runs without
// a display (Qt's offscreen platform), its session written to a temporary file.
class QMidiArpPlayer {
public:
  ~QMidiArpPlayer();

  // Starts qmidiarp on the default server and waits (up to 10 s) for its output port;
  // false when it is not installed or does not come up.
  bool Start();
  void Stop();
  // Its output port's full name.
  static const char* OutputPort() { return "qmidiarp:out 1"; }

  // Connects its output to a MIDI input port.
  bool Connect(const std::string& input);
  // Rolls and stops JACK transport, which QMidiArp follows.
  void Roll();
  void Halt();

private:
  bool WriteSession();

  pid_t fPid = -1;
  std::string fSession;
  jack_client_t* fClient = nullptr;
};
