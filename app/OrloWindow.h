#pragma once
#include "platform/interface/Window.h"

class OrloView;
class TPatternDocument;

// The main window. It holds the front panel, routes the commands of the panel's buttons and
// menus to the step clock or the note output, and stops the instrument in order when closed.
class OrloWindow : public BWindow {
public:
  // `endpoint` names the MIDI endpoint and the JACK client (null: the title).
  OrloWindow(BRect frame, const char* title, const char* endpoint = nullptr);
  ~OrloWindow() override;

  void MessageReceived(BMessage* message) override;
  void DispatchMessage(BMessage* message, BHandler* target) override;
  bool QuitRequested() override;

  OrloView* view;
  // The pattern file of the panel (read it on the window's thread).
  TPatternDocument* Document() const { return fDocument; }

protected:
  // Builds the window around a panel view made by the caller (tests watch the loopers
  // through a panel of their own); the view must cover Bounds().
  OrloWindow(BRect frame, const char* title, OrloView* panel);

private:
  void AddFileShortcuts();

  TPatternDocument* fDocument = nullptr;
};
