#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/app/Looper.h"
#include "platform/app/Messenger.h"

class MidiInputQueue;
struct MidiMessage;

// An input endpoint's looper (normal priority): it wakes when its queue has messages and
// hands them to the endpoint's target, as one B_MIDI_EVENT per message or, when the
// target drains the ring itself, as one B_MIDI_EVENTS_WAITING at a time (see MidiDefs.h).
// With no target the messages are taken and dropped, so the ring never fills for nobody.
//
// It is also the ordinary thread that reports what the reading side dropped: once the
// counts have stopped rising for kSettle (or have gone on rising for kLongestSilence), one
// line on stderr says how many messages the ring could not hold and how many malformed
// ones the parser dropped since the last line.
//
// The target is kept under a small lock (set by the endpoint's owner, read here once per
// wake). The endpoint ends the looper (Quit from its thread); the application does not
// wait for it.
class MidiInputLooper : public BLooper {
public:
  static constexpr bigtime_t kSettle = 200000;            // microseconds
  static constexpr bigtime_t kLongestSilence = 10000000;  // microseconds

  MidiInputLooper(MidiInputQueue* queue, const char* endpointName);

  // Invalid messenger: no target.
  void SetTarget(const BMessenger& target, bool drains);
  // The draining target's side: the oldest message, false when none waits (the next one
  // to come brings a new notice).
  bool Take(MidiMessage* message, uint8* sysex, size_t room);

protected:
  void MessageReceived(BMessage* message) override;
  void Loop() override;

private:
  void Deliver();
  void WatchCounts();

  MidiInputQueue* fQueue;
  std::string fName;
  std::mutex fTargetLock;
  BMessenger fTarget;
  bool fDrains = false;
  std::atomic<bool> fNoticeOut{false};
  std::unique_ptr<uint8[]> fSysEx;  // a SysEx on its way into a message
  // What the last line reported, what was seen at the last look, and when to look again
  // (monotonic µs, 0: no report waits).
  uint64 fReportedDropped = 0, fReportedMalformed = 0;
  uint64 fSeenDropped = 0, fSeenMalformed = 0;
  bigtime_t fReportAt = 0;
  bigtime_t fRisingSince = 0;  // when counts first rose past the last line, or 0
};
