#pragma once
#include <vector>

#include "platform/app/PollingLooper.h"

class AlsaConsumerPort;

// The thread an ALSA sequencer input reads on: a looper (normal priority) that waits on the
// sequencer client's descriptors as well as its own queue, and has the port read whatever
// has come each time they are readable. The port ends it (Quit from its thread) before it
// closes the client; the application does not wait for it.
class AlsaSequencerReader : public PollingLooper {
public:
  AlsaSequencerReader(AlsaConsumerPort* port, const std::vector<int>& fds);

protected:
  void FdReadable(int fd) override;

private:
  AlsaConsumerPort* fPort;
};
