#pragma once
#include "platform/app/Message.h"

class BMidiLocalProducer;

// The note output's part in keeping time with other programs: sends the clock's MIDI clock,
// Start and Stop on the endpoint, each at its moment, and carries the clock's requests to
// the JACK transport: start, stop, the tempo to publish, and whether to lead it (become its
// timebase master, never taking that from another program).
class TSyncOutput {
public:
  // Handles the sync messages; false for any other.
  bool MessageReceived(const BMessage* message, BMidiLocalProducer* producer);
  // Gives up the transport's lead (before the endpoint goes).
  void Release(BMidiLocalProducer* producer);

private:
  void SetSync(int32 sync, BMidiLocalProducer* producer);

  bool fLeading = false;
  double fTempo = 0;
};
