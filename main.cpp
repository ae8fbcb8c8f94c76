// Orlo: a sixteen-step, three-row MIDI step sequencer.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/OrloApp.h"
#include "app/TCommandLine.h"
#include "platform/app/QuitSignals.h"
#include "platform/interface/DisplayBackend.h"
#include "platform/kernel/PrintableText.h"

int main(int argc, char** argv) {
  TCommandLine commandLine;
  int status = 0;
  if (!commandLine.Parse(argc, argv, &status)) return status;

  // Without a display there is nothing to play on: say what is missing and stop before any
  // thread, MIDI port or synthesizer starts.
  std::string error;
  if (DisplayBackend::OpenDefault(&error) != B_OK) {
    const char* display = getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
      fprintf(stderr,
              "orlo: cannot open the X display (DISPLAY is not set); run it in a desktop "
              "session, or try 'make demo'\n");
    } else {
      fprintf(stderr,
              "orlo: cannot open the X display %s (%s); run it in a desktop session, or try "
              "'make demo'\n",
              PrintableText::Of(display).c_str(), error.c_str());
    }
    return 2;
  }

  // Before any thread starts, so that every thread leaves the quit signals to the looper
  // that reads them.
  QuitSignals::Block();
  OrloApp::Start start;
  start.patternPath = commandLine.PatternPath();
  if (const char* session = getenv("NSM_URL")) start.sessionUrl = session;
  start.executable = argv[0];
  start.quitSignals = true;
  OrloApp* app = new OrloApp(start);
  app->Run();
  delete app;
  if (DisplayBackend::Current()->DisplayLost()) {
    fprintf(stderr, "orlo: the X display went away; the instrument has stopped\n");
    return 2;
  }
  // A normal quit is a success for whoever started the program.
  return 0;
}
