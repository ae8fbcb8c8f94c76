#pragma once
#include "platform/app/Message.h"

class BMidiLocalProducer;

// The note output's part in keeping time with other programs: sends the clock's MIDI clock,
// Start and Stop on the endpoint, each at its moment, and carries the clock's requests to
// the JACK transport: start, stop, the tempo to publish, and whether to follow or lead it.
// Following and leading, the endpoint holds the transport's starts (so that the clock can
// place its first step on the transport's first frame); leading, it becomes the timebase
// master, never taking that from another program, and asks again at every start from the
// top, so that it leads once the other master has gone. It says in one line when it cannot
// lead (once per choice) and when the master publishes a position that makes no sense
// (once each time the clock reports it).
class TSyncOutput {
public:
  // Handles the sync messages; false for any other.
  bool MessageReceived(const BMessage* message, BMidiLocalProducer* producer);
  // Gives up the transport's lead (before the endpoint goes).
  void Release(BMidiLocalProducer* producer);

private:
  void SetSync(int32 sync, BMidiLocalProducer* producer);
  void Lead(BMidiLocalProducer* producer);
  static void ReportFault(const BMessage* message);

  int32 fSync = 0;
  bool fLeading = false;
  bool fToldBusy = false;
  double fTempo = 0;
};
