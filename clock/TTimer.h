#pragma once
#include "platform/app/Looper.h"
#include "platform/app/Message.h"

class TTickProbe;

// The step clock. A looper on its own real-time thread that ticks every 10 ms against
// absolute deadlines, divides time into steps whose length follows the tempo, opens and
// closes each step's note according to the duty, runs and repeats the sequence, and links
// to other running copies (start trigger, end trigger, clock link).
//
// The tick runs inside the handling of the clock's own "str0", so ticks and every other
// message are serialised by one queue: a message that arrives while a tick sleeps is
// handled after that tick and before the next one.
class TTimer : public BLooper {
public:
  TTimer(BHandler* view, BLooper* output, int32 tempo, int32 duty);

  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;

  // A copy of the clock's state. Read it only while the clock's thread is idle (under a
  // virtual time source, once the reading thread has slept).
  struct Fields {
    BLooper* output;
    BHandler* view;
    int32 tempo;
    int32 basetempo;
    int32 tempooffset;
    int32 lasttick;
    int32 halftick;
    int32 duty;
    int32 tick;
    int32 step;
    int32 shotstep;
    int32 gate;
    int32 laststep;
    int32 endstep;
    bool noteon;
    bool running;
    bool stopatend;
    bool ticking;
    bool extclock;
    bigtime_t ticktime;
    int32 mode;
    int32 starttarget;
    int32 endtarget;
    int32 clocktarget;
  };
  Fields Peek() const;

  // The process id this clock signs its chains of linked starts and clock messages with.
  // It is this copy's team; several clocks in one process (tests, offline runs) each take
  // their own. Call it before posting the clock any message.
  void SetTeam(team_id team);
  team_id Team() const { return fTeam; }

  // Installs a probe that sees every tick's wake-up (null removes it). Call it before the
  // first "str0" is posted.
  void SetTickProbe(TTickProbe* probe);

private:
  // A chain of messages between copies: the copy that began it and its number there.
  struct Chain {
    int32 origin;
    int32 serial;
  };
  // The newest chain handled from one origin.
  struct ChainRecord {
    int32 origin;
    int32 serial;
    uint32 used;
  };
  static constexpr int kChainRecords = 32;

  void Timer();
  void Start();
  void Start(const Chain& chain);
  void StartStep();
  void StopStep();
  void Changetempo(int32 t);
  void Changeduty(int d);

  void UpdateGate();
  int32 AppliedTempo() const;

  void PostToView(uint32 what);
  void PostToView(const BMessage& message);
  void PostToOutput(uint32 what);
  void PostToOutput(const BMessage& message);

  Chain NewChain();
  // Finds the chain a received message belongs to. False when this copy has handled that
  // chain already (it began it, or it saw that number or a newer one from its origin).
  bool ContinueChain(const BMessage* message, Chain* chain);
  void SendStart(team_id team, const Chain& chain);
  void SendClock(const Chain& chain);
  void SendToCopy(team_id team, BMessage& message);

  void RemoteStart(const BMessage* message);
  void ExternalClock(const BMessage* message);
  void InternalClock();
  void ChooseClockTarget(int32 team);

  BLooper* output;
  BHandler* view;
  int32 tempo;
  int32 basetempo;
  int32 tempooffset;
  int32 lasttick;
  int32 halftick;
  int32 duty;
  int32 tick;
  int32 step;
  int32 shotstep;
  int32 gate;
  int32 laststep;
  int32 endstep;
  bool noteon;
  bool running;
  bool stopatend;
  bool ticking;
  bool extclock;
  bigtime_t ticktime;
  int32 mode;
  int32 starttarget;
  int32 endtarget;
  int32 clocktarget;

  team_id fTeam;
  // Counts runs, so that the end of a run that a start from another copy has replaced is
  // recognised when it arrives after that start.
  int32 fRun = 0;
  uint32 fSerial = 0;
  uint32 fChainUse = 0;
  ChainRecord fChains[kChainRecords] = {};
  TTickProbe* fProbe = nullptr;
};
