#pragma once
#include <string>

#include "platform/app/Application.h"
#include "platform/app/Messenger.h"
#include "platform/interface/Rect.h"

class OrloWindow;
class QuitSignals;
class TInstrument;
class TNsmClient;

// The application: carries the instrument's identity, builds the instrument, opens the main
// window as its view (the window owns it from then on) and passes the messages of other
// running copies on to the instrument's step clock.
//
// Started with a session manager's address, it announces itself there and opens the window
// when the session opens the client: the session's client id names the JACK client and the
// session's file is the window's pattern. The session's saves, and the window's news of
// unsaved changes, pass through the application.
class OrloApp : public BApplication {
public:
  static constexpr int32 kVersionMajor = 0;
  static constexpr int32 kVersionMiddle = 3;
  static constexpr int32 kVersionMinor = 5;

  // How the program was started.
  struct Start {
    std::string patternPath;  // a pattern to open ("" none)
    std::string sessionUrl;   // a session manager's OSC address (NSM_URL; "" none)
    std::string executable = "orlo";  // as the session manager starts the program again
    bool quitSignals = false; // SIGTERM, SIGINT and SIGHUP quit in order (blocked by main)
  };

  OrloApp();
  explicit OrloApp(const Start& start);
  ~OrloApp() override;

  // Where a copy's window opens when `copies` other copies run: the window's own frame
  // moved 30 screen pixels right and down for each (`frame` and `screen` are in logical
  // pixels, `scale` device pixels to one), wrapping round where the screen ends. A window
  // that fits the screen stays inside it, except that one about as large as the screen
  // still has kLeastPlaces places, the last ones past its right or bottom edge.
  static BRect CascadedFrame(BRect frame, int32 copies, BRect screen, float scale = 1);
  static constexpr float kCascadeStep = 30;
  static constexpr int32 kLeastPlaces = 4;

  void MessageReceived(BMessage* message) override;

  // The main window; null while a session manager has not opened the client yet.
  OrloWindow* window = nullptr;

protected:
  // Makes the instrument, its endpoint named `endpoint`.
  typedef TInstrument* (*InstrumentMaker)(const char* endpoint);
  // Makes the main window from its frame and title, around the instrument.
  typedef OrloWindow* (*WindowMaker)(BRect frame, const char* title, TInstrument* instrument);
  // What the application makes; null members make the plain ones (tests make an instrument
  // whose loopers they watch, or a window of their own).
  struct Makers {
    InstrumentMaker instrument = nullptr;
    WindowMaker window = nullptr;
  };
  explicit OrloApp(const Makers& makers);
  OrloApp(const Start& start, const Makers& makers);

private:
  void OpenWindow(const char* endpoint);
  void HandleSession(const BMessage* osc);

  Makers fMakers;
  // The instrument's step clock, reached by messenger: during the quit sequence the clock
  // ends before the application, and messages from other copies may still arrive meanwhile.
  BMessenger fClock;
  BMessenger fWindow;
  TNsmClient* fSession = nullptr;
  QuitSignals* fSignals = nullptr;
};
