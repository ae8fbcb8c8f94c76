#pragma once
#include <atomic>

#include "platform/app/Looper.h"
#include "platform/midi/MidiDefs.h"
#include "platform/midi/MidiLocalConsumer.h"
#include "platform/midi/MidiMessage.h"
#include "tests/support/MessageRecorder.h"

// A looper that drains the endpoint's ring when told it waits (unless held), recording
// each message taken as a B_MIDI_EVENT, and each notice.
class MidiDrainingTarget : public BLooper {
public:
  static constexpr uint32 kDrainNow = FourCC("drai");

  MidiDrainingTarget(BMidiLocalConsumer* input, MessageRecorder* log)
      : BLooper("draining target"), fInput(input), fLog(log) {
    Run();
  }
  std::atomic<bool> holding{false};

  void MessageReceived(BMessage* message) override {
    if (message->what == B_MIDI_EVENTS_WAITING) {
      fLog->Add(*message);
      if (holding) return;
    } else if (message->what != kDrainNow) {
      return;
    }
    MidiMessage midi;
    while (fInput->Take(&midi)) {
      BMessage taken(B_MIDI_EVENT);
      midi.AddTo(&taken);
      fLog->Add(taken);
    }
  }

private:
  BMidiLocalConsumer* fInput;
  MessageRecorder* fLog;
};

