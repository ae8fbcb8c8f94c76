/*
 * Hands the port's descriptors to a looper that calls ReadAll each time one of them is ready to
 * read.
 */
#include "platform/midi/AlsaSequencerReader.h"

#include "platform/midi/AlsaConsumerPort.h"

AlsaSequencerReader::AlsaSequencerReader(AlsaConsumerPort* port, const std::vector<int>& fds)
    : PollingLooper("midi input seq", B_NORMAL_PRIORITY), fPort(port) {
  SetApplicationWaits(false);
  for (int fd : fds) WatchFd(fd);
  Run();
}

void AlsaSequencerReader::FdReadable(int) { fPort->ReadAll(); }
