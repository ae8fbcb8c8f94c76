#include "app/OrloWindow.h"

#include "codes/MessageCodes.h"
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
      if (view->timer != nullptr) view->timer->PostMessage(message);
      break;
    case MSG_INSTRUMENT:
    case MSG_CONTROL_ROLE:
    case MSG_MIDI_OUT:
    case MSG_REVERB:
    case MSG_PATTERN_END:
      if (view->output != nullptr) view->output->PostMessage(message);
      break;
    default:
      // Anything else is not the window's business.
      break;
  }
}

// The clock ends first, so no note starts while the output silences its notes and
// withdraws its endpoint; the application ends last. Each looper has ended, and nothing of
// it runs any more, before the next is asked: the clock ticks into the panel, which lives
// until this window ends, and the output's last notes reach the port before it goes.
bool OrloWindow::QuitRequested() {
  if (!fDocument->MayClose()) return false;
  if (view->timer != nullptr) {
    view->timer->QuitAndWait();
    view->timer = nullptr;
  }
  if (view->output != nullptr) {
    view->output->QuitAndWait();
    view->output = nullptr;
  }
  be_app->PostMessage(B_QUIT_REQUESTED);
  return true;
}
