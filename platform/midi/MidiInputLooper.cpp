#include "platform/midi/MidiInputLooper.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/kernel/AppIdentity.h"
#include "platform/kernel/MonotonicClock.h"
#include "platform/kernel/PrintableText.h"
#include "platform/midi/MidiDefs.h"
#include "platform/midi/MidiInputQueue.h"
#include "platform/midi/MidiMessage.h"
#include "platform/midi/MidiStreamParser.h"

MidiInputLooper::MidiInputLooper(MidiInputQueue* queue, const char* endpointName)
    : BLooper("midi input", B_NORMAL_PRIORITY),
      fQueue(queue),
      fName(endpointName != nullptr ? endpointName : ""),
      fSysEx(new uint8[MidiStreamParser::kSysExLimit]) {
  SetApplicationWaits(false);
  fQueue->SetReader(BMessenger(this));
  // Its thread begins with the first message (BLooper::Run).
  PostMessage(MidiInputQueue::kNotice);
  Run();
}

void MidiInputLooper::SetTarget(const BMessenger& target, bool drains) {
  {
    std::lock_guard<std::mutex> lock(fTargetLock);
    fTarget = target;
    fDrains = drains;
  }
  fNoticeOut.store(false);
  // Whatever waits goes to the new target.
  PostMessage(MidiInputQueue::kNotice);
}

bool MidiInputLooper::Take(MidiMessage* message, uint8* sysex, size_t room) {
  for (;;) {
    if (fQueue->Take(message, sysex, room)) return true;
    fNoticeOut.store(false, std::memory_order_seq_cst);
    if (fQueue->Empty()) return false;
    // Something came after the look: read on, unless a notice for it is on its way.
    if (fNoticeOut.exchange(true, std::memory_order_seq_cst)) return false;
  }
}

void MidiInputLooper::MessageReceived(BMessage* message) {
  // Delivered while the message is handled: a simulated clock counts this thread busy.
  if (message->what == MidiInputQueue::kNotice) Deliver();
}

void MidiInputLooper::Loop() {
  pollfd watched[2] = {{WakeFd(), POLLIN, 0}, {fQueue->Fd(), POLLIN, 0}};
  if (!DispatchPending()) return;
  for (;;) {
    Deliver();
    WatchCounts();
    int timeout = -1;
    if (fReportAt > 0) {
      const bigtime_t left = fReportAt - MonotonicClock::Now();
      timeout = left <= 0 ? 0 : int((left + 999) / 1000);
    }
    watched[0].revents = watched[1].revents = 0;
    if (poll(watched, 2, timeout) < 0 && errno != EINTR) return;
    if (watched[1].revents & POLLIN) fQueue->DrainWakeups();
    if (!DispatchPending()) return;
  }
}

void MidiInputLooper::Deliver() {
  BMessenger target;
  bool drains;
  {
    std::lock_guard<std::mutex> lock(fTargetLock);
    target = fTarget;
    drains = fDrains;
  }
  const bool valid = target.IsValid();
  for (;;) {
    fQueue->Unmark();
    if (valid && drains) {
      if (!fQueue->Empty() && !fNoticeOut.exchange(true, std::memory_order_seq_cst))
        target.SendMessage(B_MIDI_EVENTS_WAITING);
    } else {
      MidiMessage midi;
      while (fQueue->Take(&midi, fSysEx.get(), MidiStreamParser::kSysExLimit)) {
        if (!valid) continue;
        BMessage message(B_MIDI_EVENT);
        midi.AddTo(&message, fSysEx.get());
        target.SendMessage(&message);
      }
    }
    // Marked waiting, the queue is looked at once more: a message that came before the
    // mark is found here, one that comes after it wakes the looper.
    fQueue->MarkWaiting();
    if (fQueue->Empty() || (valid && drains && fNoticeOut.load())) return;
  }
}

void MidiInputLooper::WatchCounts() {
  const uint64 dropped = fQueue->Dropped();
  const uint64 malformed = fQueue->Malformed();
  if (dropped == fReportedDropped && malformed == fReportedMalformed) return;
  const bigtime_t now = MonotonicClock::Now();
  if (fRisingSince == 0) fRisingSince = now;
  if ((dropped != fSeenDropped || malformed != fSeenMalformed) &&
      now - fRisingSince < kLongestSilence) {
    // Still rising: the line waits until they settle (or have risen for long).
    fSeenDropped = dropped;
    fSeenMalformed = malformed;
    fReportAt = now + kSettle;
    return;
  }
  if (fReportAt > now && now - fRisingSince < kLongestSilence) return;
  std::string line = std::string(AppIdentity::Current().name) + ": MIDI input \"" +
                     PrintableText::Of(fName.c_str()) + "\"";
  if (dropped > fReportedDropped)
    line += " dropped " + std::to_string(dropped - fReportedDropped) +
            " message(s) that came faster than they were taken";
  if (malformed > fReportedMalformed)
    line += std::string(dropped > fReportedDropped ? ";" : "") + " ignored " +
            std::to_string(malformed - fReportedMalformed) + " malformed message(s)";
  fprintf(stderr, "%s\n", line.c_str());
  fReportedDropped = dropped;
  fReportedMalformed = malformed;
  fSeenDropped = dropped;
  fSeenMalformed = malformed;
  fReportAt = 0;
  fRisingSince = 0;
}
