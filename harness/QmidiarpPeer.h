#pragma once
#include <sys/types.h>

#include <string>

// QMidiArp as a real peer on the default JACK server: started offscreen with a session of
// its own in which one sequencer module plays a sixteenth-note pattern on channel 6,
// following the JACK transport (it restarts its pattern whenever the transport starts).
// The destructor stops it and removes the session.
class QmidiarpPeer {
public:
  static constexpr int kChannel = 6;

  QmidiarpPeer() = default;
  ~QmidiarpPeer();
  QmidiarpPeer(const QmidiarpPeer&) = delete;
  QmidiarpPeer& operator=(const QmidiarpPeer&) = delete;

  static bool Installed();
  // Starts it and waits (up to `seconds`) until its output port is there.
  bool Start(double seconds = 15);
  void Stop();
  const char* OutputPort() const { return "qmidiarp:out 1"; }

private:
  pid_t fPid = -1;
  std::string fDirectory;
};
