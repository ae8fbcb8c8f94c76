#include "app/OrloWindow.h"

#include "app/MessageCodes.h"
#include "app/TPatternDocument.h"
#include "clock/TTimer.h"
#include "output/TOutput.h"
#include "panel/OrloView.h"
#include "platform/app/Application.h"

OrloWindow::OrloWindow(BRect frame, const char* title, const char* endpoint)
    : BWindow(frame, title, B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE,
              B_CURRENT_WORKSPACE) {
  view = new OrloView(Bounds(), title, endpoint);
  AddChild(view);
  AddFileShortcuts();
}

OrloWindow::OrloWindow(BRect frame, const char* title, OrloView* panel)
    : BWindow(frame, title, B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE,
              B_CURRENT_WORKSPACE),
      view(panel) {
  AddChild(view);
  AddFileShortcuts();
}

OrloWindow::~OrloWindow() { delete fDocument; }

void OrloWindow::AddFileShortcuts() {
  fDocument = new TPatternDocument(this, view);
  AddShortcut('s', 0, new BMessage(MSG_SAVE));
  AddShortcut('s', B_SHIFT_KEY, new BMessage(MSG_SAVE_AS));
  AddShortcut('o', 0, new BMessage(MSG_OPEN));
}

// Whatever may have changed the panel is looked at once it has been handled.
void OrloWindow::DispatchMessage(BMessage* message, BHandler* target) {
  BWindow::DispatchMessage(message, target);
  if (fDocument != nullptr) fDocument->Noticed(message);
}

void OrloWindow::MessageReceived(BMessage* message) {
  if (fDocument->MessageReceived(message)) return;
  switch (message->what) {
    case MSG_QUIT_NOW:
      fDocument->GiveUpChanges();
      PostMessage(B_QUIT_REQUESTED);
      break;
    case MSG_START:
    case MSG_SHOT:
    case MSG_BUTTON_UP:
    case MSG_START_TRIGGER:
    case MSG_END_TRIGGER:
    case MSG_CLOCK_TARGET:
    case MSG_SYNC:
      view->timer->PostMessage(message);
      break;
    case MSG_INSTRUMENT:
    case MSG_CONTROL_ROLE:
    case MSG_MIDI_OUT:
    case MSG_REVERB:
    case MSG_PATTERN_END:
      view->output->PostMessage(message);
      break;
    default:
      // Anything else is not the window's business.
      break;
  }
}

// The clock stops first, so no note starts while the output silences its notes and
// withdraws its endpoint; the application ends last.
bool OrloWindow::QuitRequested() {
  if (!fDocument->MayClose()) return false;
  view->timer->PostMessage(B_QUIT_REQUESTED);
  snooze(kQuitPause);
  view->output->PostMessage(B_QUIT_REQUESTED);
  snooze(kQuitPause);
  be_app->PostMessage(B_QUIT_REQUESTED);
  return true;
}
