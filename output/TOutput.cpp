#include "output/TOutput.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "codes/ClockMessages.h"
#include "codes/MessageCodes.h"
#include "platform/midi/MidiConsumer.h"
#include "platform/midi/MidiLocalProducer.h"
#include "platform/midi/MidiRoster.h"
#include "platform/midi/Synth.h"
#include "platform/storage/AppFileInfo.h"
#include "platform/storage/AppInfo.h"
#include "platform/storage/Bitmap.h"
#include "platform/storage/File.h"

namespace {

constexpr uint8 kNoteOffVelocity = 127;

uint8 Low8(int32 value) { return uint8(value & 0xff); }

}  // namespace

TOutput::TOutput(BHandler* /*view*/, const char* title)
    : BLooper(nullptr, B_REAL_TIME_PRIORITY, 100) {
  running = false;
  Run();
  previewnote = -1;

  BBitmap largeIcon(0, 0, 31, 31, B_CMAP8);
  BBitmap miniIcon(0, 0, 15, 15, B_CMAP8);

  std::string name = std::string(title != nullptr ? title : "") + " output";
  producer = new BMidiLocalProducer(name.c_str());
  producer->Register();

  // The application's icons; any failure leaves the bitmaps as they are.
  app_info info;
  if (get_running_app_info(&info) == B_OK) {
    BFile file(&info.ref, B_READ_ONLY);
    if (file.InitCheck() == B_OK) {
      BAppFileInfo appFileInfo(&file);
      if (appFileInfo.InitCheck() == B_OK) {
        appFileInfo.GetIcon(&largeIcon, B_LARGE_ICON);
        appFileInfo.GetIcon(&miniIcon, B_MINI_ICON);
      }
    }
  }

  BMessage properties;
  if (producer != nullptr && producer->GetProperties(&properties) == B_OK) {
    properties.AddData("be:large_icon", B_LARGE_ICON_TYPE, largeIcon.Bits(),
                       largeIcon.BitsLength());
    properties.AddData("be:mini_icon", B_MINI_ICON_TYPE, miniIcon.Bits(), miniIcon.BitsLength());
    producer->SetProperties(&properties);
  }

  // A step value of -1 means no note, so the pattern starts empty. Rows A and B start with their
  // controls on pitch bend.
  for (int row = 1; row <= kRows; row++) {
    ctrlrole[row] = row < 3 ? kRolePitchBend : kRoleUnset;
    heldroute[row] = kRouteNone;
    heldnote[row] = -1;
    ctrlvalue[row] = 0;
    for (int step = 0; step < kSteps; step++) stepvalue[row][step] = -1;
  }
  ctrlrole[0] = heldroute[0] = ctrlvalue[0] = rowmode[0] = 0;
  heldnote[0] = -1;
  for (int step = 0; step < kSteps; step++) stepvalue[0][step] = -1;
  consumer = nullptr;
  target = nullptr;

  synth.EnableInput(true, true);

  rowvelocity[0] = 0;
  rowvelocity[1] = rowvelocity[2] = 127;
  // The synthesizer gets each row's starting program here, because the row menus send nothing
  // while they are built.
  for (int row = 1; row <= kRows; row++) {
    rowmode[row] = StartingProgram(row);
    synth.ProgramChange(Low8(row), Low8(rowmode[row]), Now());
  }
}

TOutput::~TOutput() { WithdrawEndpoint(); }

void TOutput::SetTarget(BLooper* looper) {
  target = looper;
  fTarget = BMessenger(looper);
}

void TOutput::SetPanel(BHandler* view) { fPanel = BMessenger(view); }

void TOutput::PostRunState(bool going) {
  BMessage message(MSG_RUN_STATE);
  message.AddInt32(FIELD_DATA, going ? 1 : 0);
  fPanel.SendMessage(&message);
}

uint32 TOutput::Now() { return uint32(system_time() / 1000); }

int32 TOutput::RouteOf(int32 mode) {
  if (mode == kModePercussion) return kRoutePercussion;
  if (mode == kModeMidiOut) return kRouteMidiOut;
  return kRouteSynth;
}

void TOutput::MessageReceived(BMessage* message) {
  switch (message->what) {
    case MSG_VOLUME:
      HandleData(message->FindInt16(FIELD_ROW), message->FindInt16(FIELD_STEP),
                 message->FindInt32(FIELD_DATA));
      break;
    case MSG_NOTE_ON: {
      // A note-on without its step sounds nothing.
      int32 step;
      if (ReadNoteOn(*message, &step)) StepNoteOn(step);
      break;
    }
    case MSG_NOTE_OFF:
      StepNoteOff();
      break;
    case MSG_MOUSE_UP:
      EndPreview();
      break;
    case MSG_PATTERN_BEGIN:
      settingpattern = true;
      break;
    case MSG_PATTERN_END:
      settingpattern = false;
      break;
    case MSG_START:
      running = true;
      // The knob's release no longer ends a preview once a run is in progress.
      SilencePreview();
      PostRunState(true);
      break;
    case MSG_STOP:
      Stop();
      PostRunState(false);
      break;
    case MSG_CONTROL_A:
      SetControlValue(1, message->FindInt32(FIELD_DATA));
      break;
    case MSG_CONTROL_B:
      SetControlValue(2, message->FindInt32(FIELD_DATA));
      break;
    case MSG_CONTROL_ROLE:
      SetControlRole(message->FindInt16(FIELD_ROW), message->FindInt16(FIELD_DATA));
      break;
    case MSG_INSTRUMENT:
      SetRowMode(message->FindInt16(FIELD_ROW), message->FindInt16(FIELD_INST));
      break;
    case MSG_MIDI_OUT:
      Connect(message->FindString(FIELD_NAME));
      break;
    case MSG_REVERB:
      be_synth->SetReverb(reverb_mode(message->FindInt16(FIELD_REVERB)));
      break;
    default:
      // MIDI clock and transport messages go to fSync; any other code is dropped.
      fSync.MessageReceived(message, producer);
      break;
  }
}

// The row number doubles as the MIDI channel, except on the percussion route, which uses channel
// 10, the General MIDI drum channel.
void TOutput::NoteOnBy(int32 route, int row, int32 note, int32 velocity) {
  if (route == kRouteMidiOut) {
    producer->SprayNoteOn(Low8(row), Low8(note), Low8(velocity), 0);
  } else if (route == kRoutePercussion) {
    synth.NoteOn(10, Low8(note), Low8(velocity), Now());
  } else {
    synth.NoteOn(Low8(row), Low8(note), Low8(velocity), Now());
  }
}

// Unlike NoteOnBy, this tests for the synthesizer route explicitly, so kRouteNone sends nothing.
// Callers rely on that when they pass rows that started no note.
void TOutput::NoteOffBy(int32 route, int row, int32 note) {
  if (route == kRouteMidiOut) {
    producer->SprayNoteOff(Low8(row), Low8(note), kNoteOffVelocity, 0);
  } else if (route == kRoutePercussion) {
    synth.NoteOff(10, Low8(note), kNoteOffVelocity, Now());
  } else if (route == kRouteSynth) {
    synth.NoteOff(Low8(row), Low8(note), kNoteOffVelocity, Now());
  }
}

// Ends the step note a row still sounds (its gate never closed), where it was started.
void TOutput::SilenceSounding(int row) {
  if (soundingroute[row] == kRouteNone) return;
  NoteOffBy(soundingroute[row], row, soundingnote[row]);
  soundingroute[row] = kRouteNone;
  heldroute[row] = kRouteNone;
}

void TOutput::StepNoteOn(int step) {
  if (!ValidStep(step)) return;

  // Row C first: a velocity it sets applies to rows A and B of the same step.
  int32 v = stepvalue[3][step];
  const int32 modeC = rowmode[3];
  const bool soundsC = !IsNumericMode(modeC);
  // A note still sounding from the last step (no gate closed in between) ends first, so
  // that no note is left sounding for ever.
  SilenceSounding(3);
  heldnote[3] = v;
  // A velocity cannot be -1, so an empty step in row C counts as 0, and a note-on with velocity 0
  // is a note-off in MIDI: the row it governs stays silent on that step.
  const int32 c = v >= 0 ? v : 0;
  if (modeC == kModeClock) {
    PostTempoOffset(v);
  } else if (modeC == kModeVelocityA) {
    rowvelocity[1] = c;
    rowvelocity[2] = 127;
  } else if (modeC == kModeVelocityB) {
    rowvelocity[1] = 127;
    rowvelocity[2] = c;
  } else if (modeC == kModeVelocityAB) {
    rowvelocity[1] = c;
    rowvelocity[2] = c;
  } else if (soundsC && v != -1) {
    heldroute[3] = RouteOf(modeC);
    NoteOnBy(heldroute[3], 3, v, 127);
    soundingroute[3] = heldroute[3];
    soundingnote[3] = v;
  }

  for (int row = 1; row <= 2; row++) {
    SilenceSounding(row);
    v = stepvalue[row][step];
    heldnote[row] = v;
    if (v == -1) continue;
    int32 velocity;
    // Row C's velocity is scaled by the row's own control when that has the velocity role: 100
    // with the control at 64 gives 100 * 64 / 127 = 50. Without a velocity mode in row C, the
    // control value is used alone, or 127.
    if (IsVelocityMode(modeC)) {
      velocity = rowvelocity[row];
      if (ctrlrole[row] == kRoleVelocity) velocity = rowvelocity[row] * ctrlvalue[row] / 127;
    } else {
      velocity = ctrlrole[row] == kRoleVelocity ? ctrlvalue[row] : 127;
    }
    // The route is fixed when the note starts. heldroute serves the normal gate close,
    // soundingroute the note that the next step or Stop must end when no gate came.
    heldroute[row] = RouteOf(rowmode[row]);
    NoteOnBy(heldroute[row], row, v, velocity);
    soundingroute[row] = heldroute[row];
    soundingnote[row] = v;
  }
}

// Closes the gate of all rows. The routes are cleared but heldnote keeps its value, so a second
// call finds kRouteNone and sends nothing.
void TOutput::StepNoteOff() {
  for (int row = 1; row <= kRows; row++) {
    if (heldnote[row] != -1) NoteOffBy(heldroute[row], row, heldnote[row]);
    heldroute[row] = kRouteNone;
    soundingroute[row] = kRouteNone;
  }
}

void TOutput::HandleData(int row, int step, int value) {
  if (!ValidRow(row) || !ValidStep(step)) return;
  stepvalue[row][step] = value;
  if (running || settingpattern) return;
  // One preview sounds at a time. Whichever knob moved, the one sounding ends where it
  // started, on its own key: a knob's release may come after the next knob's first value.
  SilencePreview();
  if (value < 0) return;
  previewnote = value;
  previewroute = RouteOf(rowmode[row]);
  previewrow = row;
  NoteOnBy(previewroute, row, value, 127);
}

// Uses the route and row recorded at the preview's start, so it also works during a run, when
// EndPreview returns at once. Clearing the route keeps a second call from sending anything.
void TOutput::SilencePreview() {
  if (previewroute != kRouteNone && previewnote >= 0)
    NoteOffBy(previewroute, previewrow, previewnote);
  previewroute = kRouteNone;
}

// A release ends the preview sounding, if any; the notes of the rows' steps are not its.
void TOutput::EndPreview() { SilencePreview(); }

// Pitch bend has 14 bits, of which the control value fills the upper seven: 64 gives 64 * 128 =
// 8192, the centre.
void TOutput::Bend(int row) {
  if (rowmode[row] == kModeMidiOut)
    producer->SprayPitchBend(Low8(row), 0, Low8(ctrlvalue[row]), 0);
  else
    synth.PitchBend(Low8(row), 0, Low8(ctrlvalue[row]), Now());
}

// The value is kept whatever the role, so a later switch to pitch bend or velocity starts from the
// control's last position. Negative values become 0.
void TOutput::SetControlValue(int row, int32 value) {
  ctrlvalue[row] = value < 0 ? 0 : value;
  if (ctrlrole[row] == kRolePitchBend) Bend(row);
}

void TOutput::SetControlRole(int row, int32 role) {
  if (!ValidRow(row)) return;
  ctrlrole[row] = role;
  if (role == kRolePitchBend) {
    Bend(row);
    return;
  }
  // Leaving the pitch-bend role releases the bend: the centre.
  if (rowmode[row] == kModeMidiOut)
    producer->SprayPitchBend(Low8(row), 0, 64, 0);
  else
    synth.PitchBend(Low8(row), 0, 64, Now());
}

void TOutput::SetRowMode(int row, int32 mode) {
  if (!ValidRow(row)) return;
  // A tempo offset from clock mode would otherwise outlast the mode, so the step clock's offset is
  // set back to 0.
  if (row == 3 && rowmode[3] == kModeClock) PostTempoOffset(0);
  rowmode[row] = mode;
  if (mode >= 0) synth.ProgramChange(Low8(row), Low8(mode), Now());
}

void TOutput::Stop() {
  running = false;
  // Notes the rows still hold (a gate that never closed) end with the run.
  for (int row = 1; row <= kRows; row++) SilenceSounding(row);
  PostTempoOffset(0);
}

void TOutput::PostTempoOffset(int32 offset) {
  const BMessage message = TempoOffsetMessage(offset);
  if (target != nullptr) fTarget.SendMessage(&message);
}

void TOutput::Connect(const char* name) {
  if (name == nullptr) name = "";
  if (strcmp(name, kNoMidiConnection) == 0) {
    ReleaseConsumer();
    return;
  }
  BMidiRoster* roster = BMidiRoster::MidiRoster();
  if (roster == nullptr) {
    printf("Can't find MIDI roster\n");
    fflush(stdout);
    return;
  }
  BMidiConsumer* found = nullptr;
  int32 id = 0;
  while (BMidiConsumer* candidate = roster->NextConsumer(&id)) {
    if (strcmp(candidate->Name(), name) == 0) {
      found = candidate;
      break;
    }
    candidate->Release();
  }
  ReleaseConsumer();
  consumer = found;
  if (producer == nullptr) return;
  status_t error = producer->Connect(consumer);
  if (error != B_OK) fprintf(stderr, "Couldn't connect input: %s\n", strerror(error));
}

void TOutput::ReleaseConsumer() {
  if (consumer == nullptr) return;
  if (producer != nullptr) producer->Disconnect(consumer);
  consumer->Release();
  consumer = nullptr;
}

// Runs from both QuitRequested and the destructor; the cleared producer makes the second call
// return at once.
void TOutput::WithdrawEndpoint() {
  if (producer == nullptr) return;
  // Unregistering waits until every event sent so far has left the endpoint, and its
  // connection goes with it: disconnecting first would drop the note-offs still on their way.
  producer->Unregister();
  if (consumer != nullptr) {
    consumer->Release();
    consumer = nullptr;
  }
  producer->Release();
  producer = nullptr;
}

bool TOutput::QuitRequested() {
  StepNoteOff();
  // A preview still sounding (the knob not yet released) ends too.
  SilencePreview();
  // The synthesizer fades out and closes its audio output; the endpoint goes once the
  // note-offs sent above have reached its port.
  synth.EnableInput(false, false);
  // The transport is reached through the endpoint, so its lead is given up before WithdrawEndpoint
  // clears producer.
  if (producer != nullptr) fSync.Release(producer);
  WithdrawEndpoint();
  return true;
}
