#include "instrument/TInstrument.h"

#include <algorithm>

#include "clock/TTimer.h"
#include "codes/Commands.h"
#include "codes/MessageCodes.h"
#include "output/TOutput.h"
#include "platform/midi/MidiLocalProducer.h"

namespace {

// Where a command acts: the clock or the output.
bool ForTheClock(uint32 what) {
  switch (what) {
    case MSG_TEMPO:
    case MSG_DUTY:
    case MSG_SELECT:
    case MSG_LAMP:
    case MSG_SYNC:
    case MSG_START_TRIGGER:
    case MSG_END_TRIGGER:
    case MSG_CLOCK_TARGET:
      return true;
    default:
      return false;
  }
}

}  // namespace

TInstrument::TInstrument(const char* endpoint) : TInstrument(endpoint, Parts()) {}

TInstrument::TInstrument(const char* endpoint, const Parts& parts)
    : BLooper("instrument", B_NORMAL_PRIORITY, 100) {
  const char* name = endpoint != nullptr ? endpoint : "";
  fOutput = parts.output ? parts.output(this, name) : new TOutput(this, name);
  const TPatternState& start = fState.pattern;
  fClock = parts.clock ? parts.clock(this, fOutput, start.tempo, start.duty)
                       : new TTimer(this, fOutput, start.tempo, start.duty);
  fOutput->SetTarget(fClock);
  if (fOutput->Producer() != nullptr) fClock->SetTransport(fOutput->Producer()->Transport());
  fOutput->SetPanel(this);
  fOutputMessenger = BMessenger(fOutput);
  fClockMessenger = BMessenger(fClock);
}

void TInstrument::Run() {
  if (IsRunning()) return;
  BLooper::Run();
  // The output starts with the control knobs' values (its own start is 0); the clock with
  // the tempo, duty, play mode and last step it was made with.
  for (int16 row = kRowA; row <= kRowB; row++) {
    const BMessage control = ControlCommand(row, fState.pattern.ControlValue(row));
    fOutputMessenger.SendMessage(&control);
  }
  // The clock's first tick; from here on it ticks by itself.
  fClockMessenger.SendMessage(MSG_TICK);
}

TInstrument::~TInstrument() = default;

BMessage TInstrument::SubscribeMessage(const BHandler* listener) {
  BMessage message(MSG_SUBSCRIBE);
  message.AddData(FIELD_HANDLER, B_RAW_TYPE, &listener, sizeof listener);
  return message;
}

BMessage TInstrument::UnsubscribeMessage(const BHandler* listener) {
  BMessage message(MSG_UNSUBSCRIBE);
  message.AddData(FIELD_HANDLER, B_RAW_TYPE, &listener, sizeof listener);
  return message;
}

void TInstrument::Sign(BMessage* command, const BHandler* listener, int64 number) {
  command->RemoveName(FIELD_LISTENER);
  command->RemoveName(FIELD_COMMAND);
  if (listener == nullptr) return;
  command->AddInt64(FIELD_LISTENER, int64(listener->Token()));
  if (number > 0) command->AddInt64(FIELD_COMMAND, number);
}

BMessage TInstrument::PatternCommand(const TPatternState& pattern) {
  BMessage message(MSG_SET_PATTERN);
  TInstrumentState::AddPattern(pattern, &message);
  return message;
}

handler_token TInstrument::SenderOf(const BMessage* message) {
  int64 token = 0;
  if (message->FindInt64(FIELD_LISTENER, &token) != B_OK) return B_NULL_TOKEN;
  return handler_token(token);
}

void TInstrument::MessageReceived(BMessage* message) {
  switch (message->what) {
    case MSG_SUBSCRIBE:
      Subscribe(message);
      break;
    case MSG_UNSUBSCRIBE:
      Unsubscribe(message);
      break;
    case MSG_SET_PATTERN:
      OpenPattern(message);
      break;

    // The state's commands.
    case MSG_VOLUME:
    case MSG_INSTRUMENT:
    case MSG_CONTROL_A:
    case MSG_CONTROL_B:
    case MSG_CONTROL_ROLE:
    case MSG_REVERB:
    case MSG_MIDI_OUT:
    case MSG_TEMPO:
    case MSG_DUTY:
    case MSG_SELECT:
    case MSG_LAMP:
    case MSG_SYNC:
    case MSG_START_TRIGGER:
    case MSG_END_TRIGGER:
    case MSG_CLOCK_TARGET:
      Command(message);
      break;

    // Buttons, and the end of a knob's turn: they change no state.
    case MSG_START:
    case MSG_SHOT:
    case MSG_BUTTON_UP:
      fClockMessenger.SendMessage(message->what);
      break;
    case MSG_MOUSE_UP:
      fOutputMessenger.SendMessage(message->what);
      break;

    // The clock's and the output's displays, for every view.
    case MSG_PULSE:
    case MSG_HALF:
    case MSG_LAMP_ON:
    case MSG_LAMP_OFF:
    case MSG_TRANSPORT_TEMPO:
      Notify(*message);
      break;
    case MSG_RUN_STATE:
    case MSG_LINK_OFF:
      fState.ApplyNotice(*message);
      Notify(*message);
      break;
    case MSG_SET_VALUE: {
      // The clock stopped following another copy: it takes the tempo knob's value again.
      const BMessage tempo = ValueCommand(MSG_TEMPO, fState.pattern.tempo);
      fClockMessenger.SendMessage(&tempo);
      break;
    }

    default:
      // Codes the instrument does not know are dropped.
      break;
  }
}

void TInstrument::Subscribe(const BMessage* message) {
  const void* data = nullptr;
  ssize_t size = 0;
  if (message->FindData(FIELD_HANDLER, B_RAW_TYPE, 0, &data, &size) != B_OK ||
      size != ssize_t(sizeof(const BHandler*)))
    return;
  const BHandler* handler = *static_cast<const BHandler* const*>(data);
  if (handler == nullptr || handler->Looper() == nullptr) return;
  Listener listener{handler->Token(), BMessenger(handler), 0};
  for (const Listener& known : fListeners)
    if (known.id == listener.id) return;
  fListeners.push_back(listener);
  SendState(listener);
}

void TInstrument::SendState(const Listener& listener) {
  BMessage state(MSG_INSTRUMENT_STATE);
  fState.AddTo(&state);
  state.AddInt64(FIELD_APPLIED, listener.applied);
  listener.messenger.SendMessage(&state);
}

void TInstrument::Unsubscribe(const BMessage* message) {
  const void* data = nullptr;
  ssize_t size = 0;
  if (message->FindData(FIELD_HANDLER, B_RAW_TYPE, 0, &data, &size) != B_OK ||
      size != ssize_t(sizeof(const BHandler*)))
    return;
  const BHandler* handler = *static_cast<const BHandler* const*>(data);
  std::erase_if(fListeners, [&](const Listener& l) { return handler != nullptr && l.id == handler->Token(); });
}

void TInstrument::NoteHandled(const BMessage* message) {
  const handler_token sender = SenderOf(message);
  int64 number;
  if (sender == B_NULL_TOKEN || message->FindInt64(FIELD_COMMAND, &number) != B_OK) return;
  for (Listener& listener : fListeners)
    if (listener.id == sender) listener.applied = number;
}

void TInstrument::Command(const BMessage* message) {
  NoteHandled(message);
  const handler_token sender = SenderOf(message);
  BMessage applied;
  if (!fState.Apply(*message, &applied)) return;
  // The views hear of the change before the loopers act on it.
  BMessage notice(applied);
  notice.what = MSG_CHANGED;
  notice.AddInt32(FIELD_CHANGE, int32(applied.what));
  Notify(notice, sender);
  Forward(applied);
}

void TInstrument::Forward(const BMessage& applied) {
  (ForTheClock(applied.what) ? fClockMessenger : fOutputMessenger).SendMessage(&applied);
}

void TInstrument::OpenPattern(const BMessage* message) {
  NoteHandled(message);
  TPatternState pattern;
  if (!TInstrumentState::ReadPattern(*message, &pattern)) {
    // A sender that waits for the state with its pattern learns that nothing changed.
    const handler_token sender = SenderOf(message);
    for (const Listener& listener : fListeners)
      if (listener.id == sender) SendState(listener);
    return;
  }
  fState.pattern = pattern;
  NotifyState();
  // The output takes the values as a pattern, sounding no preview of them.
  fOutputMessenger.SendMessage(MSG_PATTERN_BEGIN);
  for (const BMessage& command : TInstrumentState::Commands(pattern)) Forward(command);
  fOutputMessenger.SendMessage(MSG_PATTERN_END);
}

void TInstrument::Notify(const BMessage& notice, handler_token except) {
  for (const Listener& listener : fListeners)
    if (listener.id != except) listener.messenger.SendMessage(&notice);
}

void TInstrument::NotifyState() {
  for (const Listener& listener : fListeners) SendState(listener);
}

bool TInstrument::QuitRequested() {
  // The clock first, so no note starts while the output silences its notes and withdraws
  // its endpoint. Each has handled everything posted before its quit and is gone after.
  if (fClock != nullptr) {
    fClock->QuitAndWait();
    fClock = nullptr;
  }
  if (fOutput != nullptr) {
    fOutput->QuitAndWait();
    fOutput = nullptr;
  }
  return true;
}
