#pragma once
// Every message code of the instrument and the names of their fields.

#include "codes/SyncMode.h"
#include "platform/app/Message.h"
#include "platform/kernel/AppIdentity.h"

// The panel's controls and other inputs to the instrument, which hands them on to the step
// clock and the note output (codes/Commands.h makes the ones that change its state).
constexpr uint32 MSG_START = FourCC("strt");        // Start/Stop pressed; also clock -> output: a run started
constexpr uint32 MSG_SHOT = FourCC("shot");         // Step button pressed
constexpr uint32 MSG_BUTTON_UP = FourCC("btup");    // Step button released
constexpr uint32 MSG_TEMPO = FourCC("temp");        // int32 "data": tempo knob
constexpr uint32 MSG_DUTY = FourCC("duty");         // int32 "data": duty knob
constexpr uint32 MSG_SELECT = FourCC("slct");       // int32 "data": play mode
constexpr uint32 MSG_LAMP = FourCC("lamp");         // int16 "No.": mark the last step
constexpr uint32 MSG_VOLUME = FourCC("volm");       // int16 "CH", int16 "No.", int32 "data": step knob
constexpr uint32 MSG_CONTROL_A = FourCC("ctra");    // int16 "CH" = 1, int32 "data"
constexpr uint32 MSG_CONTROL_B = FourCC("ctrb");    // int16 "CH" = 2, int32 "data"
constexpr uint32 MSG_MOUSE_UP = FourCC("msup");     // end of a knob drag
constexpr uint32 MSG_POLL = FourCC("mada");         // knob -> its tracking looper -> knob

// Menus, through the window and the panel to the instrument.
constexpr uint32 MSG_INSTRUMENT = FourCC("inst");   // int16 "CH", int16 "inst": row mode
constexpr uint32 MSG_CONTROL_ROLE = FourCC("ctrl"); // int16 "CH", int16 "data": control role
constexpr uint32 MSG_REVERB = FourCC("rvrb");       // int16 "Reverb"
constexpr uint32 MSG_MIDI_OUT = FourCC("mout");     // string "name": an input, or "none"
constexpr uint32 MSG_START_TRIGGER = FourCC("strg"); // int32 "team"
constexpr uint32 MSG_END_TRIGGER = FourCC("etrg");   // int32 "team"
constexpr uint32 MSG_CLOCK_TARGET = FourCC("ctrg");  // int32 "team"
constexpr uint32 MSG_SYNC = FourCC("sync");          // int32 "data": SYNC_* (also clock -> output)

// The Midi Connection menu's choice of no input (also the "port" of a pattern file then).
constexpr const char* kNoMidiConnection = "none";

// Views and other inputs to the instrument (instrument/TInstrument), and its notices to them.
// Every command of codes/Commands.h goes to the instrument; a view signs its commands with
// int64 "orlo:listener" so that their notices are not sent back to it.
constexpr uint32 MSG_SUBSCRIBE = FourCC("isub");     // raw "orlo:handler": a handler in a
                                                     // running looper, told the whole state
                                                     // at once and every notice after
constexpr uint32 MSG_UNSUBSCRIBE = FourCC("iuns");   // raw "orlo:handler"
constexpr uint32 MSG_SET_PATTERN = FourCC("ipat");   // a whole pattern: raw "pattern",
                                                     // string "name" (its Midi Connection)
constexpr uint32 MSG_INSTRUMENT_STATE = FourCC("ista"); // instrument -> listener: the whole
                                                     // state: raw "pattern", string "name",
                                                     // raw "links", int32 "data" (1 running)
constexpr uint32 MSG_CHANGED = FourCC("ichg");       // instrument -> listeners: a command as
                                                     // applied, its code in int32 "change"

// Pattern files, to the main window (Ctrl+S, Ctrl+Shift+S, Ctrl+O and from the application).
constexpr uint32 MSG_SAVE = FourCC("save");          // save (asks for a name the first time)
constexpr uint32 MSG_SAVE_AS = FourCC("svas");       // save under a new name
constexpr uint32 MSG_OPEN = FourCC("open");          // choose a file and open it
constexpr uint32 MSG_OPEN_PATTERN = FourCC("opnp");  // string "path": open this file;
                                                     // int32 "session" = 1: a session's
                                                     // file, which may not exist yet
constexpr uint32 MSG_SAVE_PATTERN = FourCC("svpt");  // save to the file opened last
// The application to the window: quit now without asking (a quit signal).
constexpr uint32 MSG_QUIT_NOW = FourCC("qnow");
// The quit signals to the application: int32 "signal".
constexpr uint32 MSG_QUIT_SIGNAL = FourCC("qsig");
// The window to the application: how an open or save asked by it went.
constexpr uint32 MSG_PATTERN_DONE = FourCC("ptdn");  // int32 "what" (the request's code),
                                                     // string "error" ("" when it worked),
                                                     // int32 "data": 1 unsaved changes
constexpr uint32 MSG_PATTERN_DIRTY = FourCC("drty"); // int32 "data": 1 unsaved changes, 0 none
// The instrument to the output: the values that follow are a pattern being opened, not a
// musician turning knobs (no preview notes).
constexpr uint32 MSG_PATTERN_BEGIN = FourCC("ptbg");
constexpr uint32 MSG_PATTERN_END = FourCC("pten");

// Step clock to itself, the output and (through the instrument) the views.
constexpr uint32 MSG_TICK = FourCC("str0");         // run one tick
constexpr uint32 MSG_RUN_END = FourCC("end0");      // the run reached its end
constexpr uint32 MSG_STOP = FourCC("stop");         // clock -> output: no run in progress
constexpr uint32 MSG_NOTE_ON = FourCC("non0");      // int16 "No.": sound a step
constexpr uint32 MSG_NOTE_OFF = FourCC("nof0");     // silence it
constexpr uint32 MSG_PULSE = FourCC("puls");        // clock lamp on
constexpr uint32 MSG_HALF = FourCC("half");         // clock lamp off
constexpr uint32 MSG_LAMP_ON = FourCC("lpon");      // int16 "No.": light a step lamp
constexpr uint32 MSG_LAMP_OFF = FourCC("loff");     // put out the lit step lamp
constexpr uint32 MSG_SET_VALUE = FourCC("setv");    // clock -> instrument: send the clock the
                                                    // tempo knob's value again

// Knobs to the panel, and the panel to itself through its echo.
constexpr uint32 MSG_READOUT = FourCC("rdot");      // int32 "kind", four int32 "frame", int32
                                                    // "data", int32 "held": the user turned
                                                    // the knob with that frame to "data"
constexpr uint32 MSG_READOUT_CHECK = FourCC("rdck"); // is the value readout due to go?
constexpr uint32 MSG_TEMPO_FINE = FourCC("tfin");   // tempo knob -> panel, a Shift-drag:
                                                    // int32 "data", pixels up since the press

// Step clock to the note output, for keeping time with other programs.
constexpr uint32 MSG_MIDI_CLOCK = FourCC("mclk");   // int32 "data": status byte, int64 "when";
                                                    // int16 "No.": the sixteenths of 0xF2
constexpr uint32 MSG_TRANSPORT = FourCC("trns");    // int32 "data": TRANSPORT_*
constexpr uint32 MSG_LEAD_TEMPO = FourCC("ltmp");   // int64 "data": step length in µs; int64
                                                    // "orlo:ubpm", if there: the exact tempo
constexpr uint32 MSG_TRANSPORT_FAULT = FourCC("tbad"); // int32 "data": TRANSPORT_FAULT_*, what
                                                       // the timebase master published that
                                                       // makes no sense; int64 "orlo:ubpm":
                                                       // the tempo played on
// Step clock to the views, through the instrument.
constexpr uint32 MSG_TRANSPORT_TEMPO = FourCC("ttmp"); // int64 "data": the followed transport's
                                                       // tempo in micro-BPM, 0 when none

// What makes no sense in a timebase master's position (MSG_TRANSPORT_FAULT; the numbers of
// TransportPosition::Fault).
constexpr int32 TRANSPORT_FAULT_BAR = 1;        // a bar before bar 1
constexpr int32 TRANSPORT_FAULT_BEAT = 2;       // a beat outside 1 .. beats per bar
constexpr int32 TRANSPORT_FAULT_TICK = 3;       // a tick outside 0 .. ticks per beat
constexpr int32 TRANSPORT_FAULT_METER = 4;      // beats per bar, beat type or ticks per beat
constexpr int32 TRANSPORT_FAULT_TEMPO = 5;      // a tempo of 0, below 1, above 1000 or NaN
// What MSG_TRANSPORT asks of the transport.
constexpr int32 TRANSPORT_STOP = 0;
constexpr int32 TRANSPORT_START = 1;
constexpr int32 TRANSPORT_START_FROM_ZERO = 2;

// To the step clock: an exact tempo, any number of beats per minute, in place of the tempo
// knob's steps of whole 10 ms ticks.
constexpr uint32 MSG_EXACT_TEMPO = FourCC("xtmp");  // int64 "data": micro-BPM, 0: the knob's
// The exact tempos the clock plays, in micro-BPM.
constexpr int64 kLowestExactTempo = 20'000'000;
constexpr int64 kHighestExactTempo = 300'000'000;

// Note output to the step clock.
constexpr uint32 MSG_TEMPO_OFFSET = FourCC("tem2"); // int32 "data"
// Note output to the views, through the instrument, as the clock starts and ends a run.
constexpr uint32 MSG_RUN_STATE = FourCC("runs");    // int32 "data": 1 a run is going, 0 not

// Between running copies.
constexpr uint32 MSG_REMOTE_START = FourCC("str2");  // start a run now
constexpr uint32 MSG_EXT_CLOCK = FourCC("eclk");     // int32 "data", int32 "tick"; int64
                                                     // "orlo:ubpm" when the tempo is exact
constexpr uint32 MSG_INT_CLOCK = FourCC("iclk");     // stop following

// The step clock and its link sender (the looper that sends to other copies for it).
constexpr uint32 MSG_LINK_RETRY = FourCC("lnkr");    // sender to itself: try what waits again
constexpr uint32 MSG_LINK_LOST = FourCC("lnkl");     // sender -> clock, int32 "team": that copy
                                                     // stopped answering
constexpr uint32 MSG_LINK_DROPPED = FourCC("lnkd");  // clock -> sender, int32 "team", int32
                                                     // "data": the links it turned off (bits)
constexpr uint32 MSG_LINK_OFF = FourCC("lnko");      // clock -> instrument -> views, int32
                                                     // "data": the code of the link menu
                                                     // to show "off"

// Field names.
constexpr const char* FIELD_STEP = "No.";
constexpr const char* FIELD_ROW = "CH";
constexpr const char* FIELD_DATA = "data";
constexpr const char* FIELD_INST = "inst";
constexpr const char* FIELD_TEAM = "team";
constexpr const char* FIELD_TICK = "tick";
constexpr const char* FIELD_NAME = "name";
constexpr const char* FIELD_REVERB = "Reverb";
constexpr const char* FIELD_WHEN = "when";  // int64: a moment in system time (µs)
constexpr const char* FIELD_HELD = "held";  // int32: 1 while the mouse holds the knob
constexpr const char* FIELD_KIND = "kind";  // int32: a knob's ReadoutKind
// Four int32 values: a knob's frame in its parent, left, top, right, bottom.
constexpr const char* FIELD_FRAME = "frame";
constexpr const char* FIELD_PATH = "path";        // string: a pattern file
constexpr const char* FIELD_SESSION = "session";  // int32: 1 for a session's file
constexpr const char* FIELD_ERROR = "error";      // string: what went wrong ("" nothing)
constexpr const char* FIELD_REQUEST = "what";     // int32: the code of the request answered
constexpr const char* FIELD_LISTENER = "orlo:listener";  // int64: the view that sent a command
constexpr const char* FIELD_COMMAND = "orlo:command";    // int64: that view's number for it
constexpr const char* FIELD_APPLIED = "orlo:applied";    // int64, on "ista": the number of the
                                                         // listener's last command in it
constexpr const char* FIELD_HANDLER = "orlo:handler";    // raw: a listener's BHandler pointer
constexpr const char* FIELD_CHANGE = "change";           // int32: the code of a changed command
constexpr const char* FIELD_PATTERN = "pattern";         // raw: a pattern's numbers
constexpr const char* FIELD_LINKS = "links";             // raw: the link menus' copies
// Added to messages between copies so that a copy recognises a chain it has handled.
constexpr const char* FIELD_ORIGIN = "orlo:origin";  // int32: the copy that began the chain
constexpr const char* FIELD_SERIAL = "orlo:serial";  // int32: that copy's number for it
// Added to every message between copies by the copy that passes it on: how many copies
// passed it on before (int32).
constexpr const char* FIELD_HOPS = "orlo:hops";
// Added to "str2" and "eclk": the moment after which the message is out of date (int64
// system time, µs): one step after it was meant for.
constexpr const char* FIELD_UNTIL = "orlo:until";
// The clock's posts to its link sender: the copy to send to (int32); not sent on.
constexpr const char* FIELD_TO = "orlo:to";
// Added to "str2": the moment the sender's run begins (int64 system time, µs), so the copy
// it starts can play its first step on the same tick.
constexpr const char* FIELD_START_TIME = "orlo:when";
// int64: an exact tempo in micro-BPM (beats per minute x 10^6).
constexpr const char* FIELD_MICRO_BPM = "orlo:ubpm";
// Added to the clock's own "end0": which run it ends (int32).
constexpr const char* FIELD_RUN = "orlo:run";

// The application's signature.
extern const char* MY_SIG;
// The instrument's identity, told to the platform by its application object: the
// signature MY_SIG, the name "orlo" (window class, dialog titles, JACK clients, the first
// word of one-line reports) and the data directory "orlo" (where copies find each other).
extern const AppIdentity kOrloIdentity;
