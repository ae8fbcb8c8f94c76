// One running copy of the whole instrument for the several-copies tests and the link
// benchmark: the real application, window, panel, clock and note output on a headless
// display, with a synthesizer that reports its notes and a clock that reports what it
// handles (CopyReport lists the lines). It obeys the commands of CommandChannel.
//
//   multicopy_driver            MIDI endpoints are recording stand-ins (no JACK needed)
//   multicopy_driver --jack     the endpoint is a real JACK port on the default server
#include <unistd.h>

#include <cstring>

#include "app/OrloWindow.h"
#include "platform/interface/HeadlessDisplay.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/SynthBackend.h"
#include "harness/midi/RecordingMidiBackend.h"
#include "tests/multicopy/CommandChannel.h"
#include "tests/multicopy/CopyReport.h"
#include "tests/multicopy/DriverApp.h"
#include "tests/multicopy/NoteTap.h"

int main(int argc, char** argv) {
  const bool jack = argc > 1 && strcmp(argv[1], "--jack") == 0;

  // Backends outlive every looper that may use them: made once, never destroyed.
  HeadlessDisplay* display = new HeadlessDisplay();
  DisplayBackend::Install(display);
  SynthBackend::Install(new NoteTap());
  if (!jack) MidiBackend::Install(new RecordingMidiBackend());

  CopyReport& report = CopyReport::Shared();
  report.StartPrinting();

  DriverApp* app = new DriverApp();
  display->WaitIdle(app->window);
  CommandChannel* channel = new CommandChannel(app, display);
  report.Say("ready %d", int(app->Team()));
  channel->Start();

  app->Run();
  delete app;
  report.Say("bye");
  report.StopPrinting();
  // The command thread may still wait on standard input.
  _exit(0);
}
