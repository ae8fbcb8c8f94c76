#pragma once
#include "platform/kernel/OS.h"

class BLooper;
class BHandler;

// The step clock's state, in one place: TTimer keeps it as its own fields, and a copy of it
// is what Peek() hands to tests and measurements.
struct TTimerFields {
  BLooper* output;      // the note output looper
  BHandler* view;       // where its displays go: the instrument
  int32 tempo;          // the tempo last applied
  int32 basetempo;      // the tempo knob's value, or the followed copy's tempo
  int32 tempooffset;    // row C's offset, from "tem2"
  int32 lasttick;       // the last tick of a step
  int32 halftick;       // the tick at which the clock lamp goes out
  int32 duty;           // the duty knob's value
  int32 tick;           // the tick within the step, 0 to lasttick
  int32 step;           // the step of the run in progress
  int32 shotstep;       // the step the Step button sounds next
  int32 gate;           // the tick from which the step's note-off is due
  int32 laststep;       // the last step of a run, the marked lamp
  int32 endstep;        // the last step of the run in progress
  bool noteon;          // a note-on went out and its note-off not yet
  bool running;         // a run is in progress
  bool stopatend;       // the run in progress stops when it ends
  bool ticking;         // the tick loop goes on
  bool extclock;        // the tempo follows another copy's clock
  bigtime_t ticktime;   // deadline of the latest tick
  int32 mode;           // a PlayMode
  int32 starttarget;    // copy started when a run starts; 0 none
  int32 endtarget;      // copy started when a run ends; 0 none
  int32 clocktarget;    // copy that follows this clock; 0 none
};
