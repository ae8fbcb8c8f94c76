#pragma once
#include <string>

#include "platform/kernel/OS.h"

// One call logged by a recording stand-in.
struct MidiRecord {
  enum Kind {
    // The synthesizer (RecordingSynth).
    kEnableInput,
    kProgramChange,  // data1 = program
    kNoteOn,         // data1 = note, data2 = velocity
    kNoteOff,
    kPitchBend,      // data1 = lsb, data2 = msb
    kReverb,         // data1 = mode
    // The endpoint (RecordingMidiBackend).
    kSprayNoteOn,
    kSprayNoteOff,
    kSprayPitchBend,
    kSprayRaw,  // data1 = the status byte, data2 = the next byte; when = the moment
    kRegister,    // name = the endpoint's name
    kUnregister,  // name = the endpoint's name
    kConnect,     // name = the consumer's name; data1 = 0 on success, else the errno value
    kDisconnect,  // name = the consumer's name
  };

  Kind kind = kNoteOn;
  int32 channel = 0;
  int32 data1 = 0;
  int32 data2 = 0;
  bigtime_t when = 0;  // the caller's logical time
  std::string name;

  // "NoteOn(1,60,127)", "ProgramChange(2,128)", "Reverb(6)", "Connect(recorder:in,0)", ...
  // without the time, so that logs compare as plain text.
  std::string Describe() const;
  static const char* KindName(Kind kind);
};
