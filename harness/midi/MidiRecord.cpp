/*
 * Turns a recorded event into a short text, a name followed by the arguments its kind uses.
 * Describe() picks the format by kind and borrows KindName() where several kinds share one.
 */
#include "harness/midi/MidiRecord.h"

#include <cstdio>

const char* MidiRecord::KindName(Kind kind) {
  switch (kind) {
    case kEnableInput: return "EnableInput";
    case kProgramChange: return "ProgramChange";
    case kNoteOn: return "NoteOn";
    case kNoteOff: return "NoteOff";
    case kPitchBend: return "PitchBend";
    case kReverb: return "Reverb";
    case kSprayNoteOn: return "SprayNoteOn";
    case kSprayNoteOff: return "SprayNoteOff";
    case kSprayPitchBend: return "SprayPitchBend";
    case kSprayRaw: return "SprayRaw";
    case kRegister: return "Register";
    case kUnregister: return "Unregister";
    case kConnect: return "Connect";
    case kDisconnect: return "Disconnect";
  }
  // Reached only by a value outside the listed kinds.
  return "?";
}

std::string MidiRecord::Describe() const {
  // snprintf cuts a longer text at 159 characters and still ends it with a null, so a long name is
  // shortened.
  char text[160];
  switch (kind) {
    case kEnableInput:
      snprintf(text, sizeof(text), "EnableInput");
      break;
    case kProgramChange:
      snprintf(text, sizeof(text), "ProgramChange(%d,%d)", int(channel), int(data1));
      break;
    case kReverb:
      snprintf(text, sizeof(text), "Reverb(%d)", int(data1));
      break;
    case kRegister:
    case kUnregister:
    case kDisconnect:
      snprintf(text, sizeof(text), "%s(%s)", KindName(kind), name.c_str());
      break;
    case kSprayRaw:
      snprintf(text, sizeof(text), "SprayRaw(0x%02x)", unsigned(data1));
      break;
    case kConnect:
      snprintf(text, sizeof(text), "Connect(%s,%d)", name.c_str(), int(data1));
      break;
    // Note, pitch bend and spray kinds other than raw print all three numbers: a note-on with
    // channel 1, data1 60 and data2 100 gives NoteOn(1,60,100).
    default:
      snprintf(text, sizeof(text), "%s(%d,%d,%d)", KindName(kind), int(channel), int(data1),
               int(data2));
      break;
  }
  return text;
}
