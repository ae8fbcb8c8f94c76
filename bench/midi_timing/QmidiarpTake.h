#pragma once
#include <cstddef>
#include <string>

#include "harness/JackTransportDriver.h"
#include "harness/QmidiarpPeer.h"

// QMidiArp playing in the take's JACK server at the same time as the instrument: its
// sequencer module plays sixteenths on channel QmidiarpPeer::kChannel while the JACK
// transport rolls, and a transport client of the benchmark rolls the transport as timebase
// master at 120 BPM, so its step is 125 ms. Neither program leads the other: the
// instrument plays on its own clock and ignores the transport.
class QmidiarpTake {
public:
  static constexpr double kBeatsPerMinute = 120;
  // A sixteenth at kBeatsPerMinute, in microseconds.
  static constexpr bigtime_t kStep = bigtime_t(15e6 / kBeatsPerMinute);

  QmidiarpTake() = default;
  QmidiarpTake(const QmidiarpTake&) = delete;
  QmidiarpTake& operator=(const QmidiarpTake&) = delete;

  // Starts QMidiArp and the transport client on the default server and connects QMidiArp's
  // output to the MIDI input `recorderPort`. False, with a one-line report, when one of
  // them does not come up.
  bool Open(const std::string& recorderPort);
  // Rolls the transport from frame 0; QMidiArp starts its pattern there.
  void Roll();
  void Halt();
  void Close();

  // The sixteenths that fell due while the transport rolled (its frames 0, step, 2 step,
  // ... before its last rolling period), from the transport as every period saw it.
  size_t Due() const;

private:
  QmidiarpPeer fPeer;
  JackTransportDriver fDriver{"transport", 1 << 18};
};
