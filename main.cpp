// Orlo: a sixteen-step, three-row MIDI step sequencer.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/OrloApp.h"
#include "platform/interface/DisplayBackend.h"

int main() {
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
              display, error.c_str());
    }
    return 2;
  }

  OrloApp* app = new OrloApp();
  app->Run();
  delete app;
  return 1;
}
