// Draws the instrument's panel as it looks at start-up, with no screen, into a PNG file:
//   panel_render <out.png>
// The application, window and panel are the program's own; only the display is headless
// and the synthesizer and MIDI service are silent stand-ins.
#include <cstdio>

#include "app/OrloApp.h"
#include "app/OrloWindow.h"
#include "platform/app/Looper.h"
#include "platform/interface/HeadlessDisplay.h"
#include "platform/midi/MidiBackend.h"
#include "harness/midi/RecordingMidiBackend.h"
#include "harness/midi/RecordingSynth.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: panel_render <out.png>\n");
    return 2;
  }
  static HeadlessDisplay display;
  static RecordingSynth synth;
  static RecordingMidiBackend midi;
  DisplayBackend::Install(&display);
  SynthBackend::Install(&synth);
  MidiBackend::Install(&midi);

  OrloApp* app = new OrloApp();
  display.WaitIdle(app->window);
  status_t saved = display.SavePNG(app->window, argv[1]);
  if (saved != B_OK) fprintf(stderr, "panel_render: cannot write %s\n", argv[1]);
  app->window->PostMessage(B_QUIT_REQUESTED);
  app->Run();
  delete app;
  return saved == B_OK ? 0 : 1;
}
