#pragma once
#include <functional>
#include <vector>

#include "instrument/TInstrumentState.h"
#include "platform/app/Looper.h"
#include "platform/app/Messenger.h"

class TOutput;
class TTimer;

// The instrument: the one owner of the music. A looper that holds the instrument's whole
// state (TInstrumentState: the pattern, the links to other copies, whether a run goes), the
// note output and the step clock (and through the clock its link sender). It needs no
// window: the application builds it and hands it to the window, tests and benchmarks build
// it alone.
//
// Any number of views and inputs talk to it by message. Commands (codes/Commands.h: a step
// knob, a row's mode, the tempo, ...; a whole pattern in one "ipat"; Start/Stop, the Step
// button, a knob's release) are checked, applied to the state and handed on to the clock or
// the output. Every listener (a handler subscribed with "isub") is told the whole state when
// it subscribes and in "ista" after a pattern is opened, and each change in "ichg" - except
// the view whose own command caused it (commands signed with Sign), so a knob being dragged
// is never moved back. The clock's and the output's displays (the lamps, the clock pulse,
// the run state, a dropped link, a followed transport's tempo) reach every listener too.
//
// It ends the clock and then the output when it quits, each having handled everything
// before its quit, as the instrument must end: no note starts while the output withdraws.
class TInstrument : public BLooper {
public:
  // How the instrument makes its loopers (tests watch what they handle); null members make
  // the plain TOutput and TTimer.
  struct Parts {
    std::function<TOutput*(BHandler* instrument, const char* endpoint)> output;
    std::function<TTimer*(BHandler* instrument, BLooper* output, int32 tempo, int32 duty)> clock;
  };

  // `endpoint` names the output's MIDI endpoint and JACK client. The clock and the output
  // are made (they wait for their first message); the instrument starts with Run().
  explicit TInstrument(const char* endpoint);
  TInstrument(const char* endpoint, const Parts& parts);
  ~TInstrument() override;

  // Starts the instrument's thread, gives the output its starting values and starts the
  // clock. Its creator calls it once the instrument is made, so that nothing reaches the
  // instrument's thread while the constructor of a class derived from it still runs (the
  // clock's ticks come back to it at once). Messages posted before (a view subscribing)
  // wait for it.
  void Run() override;

  void MessageReceived(BMessage* message) override;
  // Ends the clock, then the output.
  bool QuitRequested() override;

  // The loopers it owns: made with it, ended by its quit.
  TTimer* Clock() const { return fClock; }
  TOutput* Output() const { return fOutput; }

  // The state. Read it on the instrument's thread, or while it handles nothing.
  const TInstrumentState& State() const { return fState; }

  // "isub" for `listener`, a handler in a looper, which must live until it unsubscribes or
  // the instrument has ended; and "iuns".
  static BMessage SubscribeMessage(const BHandler* listener);
  static BMessage UnsubscribeMessage(const BHandler* listener);
  // Signs a command as sent by `listener`, which numbers its commands from 1 (`number`; 0:
  // unnumbered): its notice is not sent back there, and each "ista" it is sent carries the
  // number of its last command handled before ("orlo:applied"), so that it knows which of
  // its own later commands the state does not show yet.
  static void Sign(BMessage* command, const BHandler* listener, int64 number = 0);
  // "ipat": a whole pattern as one command. A pattern with a value out of range changes
  // nothing; its sender, when a listener, is sent the state all the same.
  static BMessage PatternCommand(const TPatternState& pattern);

private:
  struct Listener {
    handler_token id;
    BMessenger messenger;
    int64 applied;  // the number of its last command handled
  };

  void Subscribe(const BMessage* message);
  void Unsubscribe(const BMessage* message);
  // Notes the number of a listener's command as handled.
  void NoteHandled(const BMessage* message);
  void Command(const BMessage* message);
  void OpenPattern(const BMessage* message);
  // Hands a command as applied to the looper that acts on it.
  void Forward(const BMessage& applied);
  void Notify(const BMessage& notice, handler_token except = B_NULL_TOKEN);
  void SendState(const Listener& listener);
  void NotifyState();
  static handler_token SenderOf(const BMessage* message);

  TOutput* fOutput = nullptr;
  TTimer* fClock = nullptr;
  BMessenger fOutputMessenger;
  BMessenger fClockMessenger;
  TInstrumentState fState;
  std::vector<Listener> fListeners;
};
