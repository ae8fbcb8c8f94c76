#pragma once
#include <string>
#include <vector>

#include "platform/app/Message.h"
#include "tests/support/MessageRecorder.h"

// What the clock's partners received, in the order they handled it, with the virtual time
// each was sent at, read as the fields the clock's tests compare. Written by the recording
// loopers' threads and the transport, read by the test thread once virtual time has moved
// on (so every writer is idle).
class MessageLog {
public:
  struct Entry {
    std::string where;  // which recorder: "out", "view", "send", ...
    uint32 what = 0;
    bool hasStep = false;
    int16 step = 0;
    bool hasData = false;
    int32 data = 0;
    bool hasTick = false;
    int32 tick = 0;
    bool chained = false;
    int32 origin = 0;
    int32 serial = 0;
    int32 hops = 0;
    team_id team = 0;  // the copy a send went to
    bool hasWhen = false;
    bigtime_t when = 0;  // a moment the message carries
    bigtime_t time = 0;

    // "non0 3 @1110000", "eclk>444 data=32 tick=0".
    std::string Describe(bool withTime) const;
  };

  void Add(const std::string& where, const BMessage& message, bigtime_t time, team_id team = 0);
  void Clear();
  std::vector<Entry> Entries(const std::string& where) const;
  // One line per entry of `where`, optionally with its time.
  std::vector<std::string> Lines(const std::string& where, bool withTime) const;
  // The runs as the output saw them: "strt 0 1 2 stop" (step numbers of "non0").
  std::string Steps(const std::string& where) const;
  size_t Count(const std::string& where, uint32 what) const;

private:
  MessageRecorder fRecorder;
};
