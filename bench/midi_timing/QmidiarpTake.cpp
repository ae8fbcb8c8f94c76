#include "bench/midi_timing/QmidiarpTake.h"

#include <jack/jack.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

bool QmidiarpTake::Open(const std::string& recorderPort) {
  // Loaded machines start it slowly.
  if (!fPeer.Start(40)) {
    fprintf(stderr, "midi_timing: QMidiArp did not publish its port\n");
    return false;
  }
  if (!fDriver.Open() || !fDriver.Lead(kBeatsPerMinute)) {
    fprintf(stderr, "midi_timing: the transport client did not start\n");
    return false;
  }
  jack_status_t status;
  jack_client_t* client = jack_client_open("midi-timing-patch", JackNoStartServer, &status);
  const bool connected =
      client != nullptr && jack_connect(client, fPeer.OutputPort(), recorderPort.c_str()) == 0;
  if (client != nullptr) jack_client_close(client);
  if (!connected) fprintf(stderr, "midi_timing: QMidiArp's output was not connected\n");
  return connected;
}

void QmidiarpTake::Roll() {
  fDriver.Locate(0);
  fDriver.Start();
}

void QmidiarpTake::Halt() { fDriver.Stop(); }

void QmidiarpTake::Close() {
  fDriver.Close();
  fPeer.Stop();
}

size_t QmidiarpTake::Due() const {
  // A sixteenth due in the last rolling period may fairly go out in the next one, when the
  // transport has stopped: only those before that period count.
  uint64 last = 0;
  bool rolled = false;
  for (const JackTransportDriver::Cycle& cycle : fDriver.Cycles()) {
    if (!cycle.rolling) continue;
    last = rolled ? std::max(last, uint64(cycle.frame)) : cycle.frame;
    rolled = true;
  }
  if (!rolled) return 0;
  const double stepFrames = double(kStep) * double(fDriver.SampleRate()) / 1e6;
  return size_t(std::ceil(double(last) / stepFrames));
}
