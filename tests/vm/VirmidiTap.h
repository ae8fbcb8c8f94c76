#pragma once
#include <array>
#include <string>
#include <vector>

#include "platform/kernel/OS.h"

typedef struct _snd_rawmidi snd_rawmidi_t;

// The far end of a virtual MIDI cable: the raw MIDI input of one of the kernel's virtual
// MIDI devices, which receives what is sent to that device's sequencer port. Bytes are read
// as they come and parsed into channel messages (running status understood) and real-time
// messages (one byte each); other system messages are skipped.
class VirmidiTap {
public:
  using Message = std::array<uint8, 3>;  // status, data 1, data 2 (0 when absent)

  ~VirmidiTap();
  // Opens device `device` of the virtual MIDI card, hearing from now on; false when there
  // is none.
  bool Open(int device);
  void Close();

  // Reads for up to `timeout` µs, until `count` messages are in; true when they are.
  bool WaitForCount(size_t count, bigtime_t timeout);
  // Reads until nothing has come for `quiet` µs (or `limit` µs have passed).
  void ReadUntilQuiet(bigtime_t quiet, bigtime_t limit);

  const std::vector<Message>& Messages() const { return fMessages; }
  // The note messages on `channel` (1..16), as "on 63" / "off 63" (a note-on of velocity 0
  // counts as a note-off).
  std::vector<std::string> Notes(int channel) const;

private:
  // Reads what arrives within `timeout` µs; false when nothing did.
  bool ReadSome(bigtime_t timeout);
  void Parse(uint8 byte);

  snd_rawmidi_t* fInput = nullptr;
  std::vector<Message> fMessages;
  Message fPending{};
  int fPendingCount = 0;
  int fNeeded = 0;
  uint8 fRunning = 0;
};
