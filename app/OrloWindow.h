#pragma once
#include "platform/interface/Window.h"

class OrloView;
class TInstrument;
class TPatternDocument;

// The main window. It holds the front panel, a view of the instrument; passes the panel's
// buttons and menu choices to the instrument as the panel's commands; keeps the pattern file
// (listening to the instrument for it); and ends the instrument, which it is given to own,
// when closed.
class OrloWindow : public BWindow {
public:
  // `instrument` is running; the window ends it when it closes.
  OrloWindow(BRect frame, const char* title, TInstrument* instrument);
  ~OrloWindow() override;

  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;

  OrloView* view;
  // The instrument, until the window has ended it.
  TInstrument* Instrument() const { return fInstrument; }
  // The pattern file of the panel (read it on the window's thread).
  TPatternDocument* Document() const { return fDocument; }

private:
  TInstrument* fInstrument;
  TPatternDocument* fDocument = nullptr;
};
