#include "app/OrloWindow.h"

#include "codes/MessageCodes.h"
#include "app/TPatternDocument.h"
#include "instrument/TInstrument.h"
#include "panel/OrloView.h"
#include "panel/TFileLabel.h"
#include "platform/app/Application.h"

OrloWindow::OrloWindow(BRect frame, const char* title, TInstrument* instrument)
    : BWindow(frame, title, B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE,
              B_CURRENT_WORKSPACE),
      fInstrument(instrument) {
  view = new OrloView(Bounds(), instrument);
  AddChild(view);
  OrloView* panel = view;
  fDocument = new TPatternDocument(this, BMessenger(instrument),
                                   [panel](const std::string& file, bool changed) {
                                     if (panel->FileLabel() != nullptr)
                                       panel->FileLabel()->SetFile(file, changed);
                                   });
  // The document's copy of the instrument's state comes by the window's notices.
  const BMessage subscribe = TInstrument::SubscribeMessage(this);
  BMessenger(instrument).SendMessage(&subscribe);
  AddShortcut('s', 0, new BMessage(MSG_SAVE));
  AddShortcut('s', B_SHIFT_KEY, new BMessage(MSG_SAVE_AS));
  AddShortcut('o', 0, new BMessage(MSG_OPEN));
}

OrloWindow::~OrloWindow() { delete fDocument; }

void OrloWindow::MessageReceived(BMessage* message) {
  if (fDocument->MessageReceived(message)) return;
  if (fDocument->Noticed(message)) return;
  switch (message->what) {
    case MSG_QUIT_NOW:
      fDocument->GiveUpChanges();
      PostMessage(B_QUIT_REQUESTED);
      break;
    // The panel's buttons and menus: commands of the panel to the instrument.
    case MSG_START:
    case MSG_SHOT:
    case MSG_BUTTON_UP:
    case MSG_START_TRIGGER:
    case MSG_END_TRIGGER:
    case MSG_CLOCK_TARGET:
    case MSG_SYNC:
    case MSG_INSTRUMENT:
    case MSG_CONTROL_ROLE:
    case MSG_MIDI_OUT:
    case MSG_REVERB:
      view->Command(*message);
      break;
    default:
      // Anything else is not the window's business.
      break;
  }
}

// The instrument ends its clock, then its output, then itself; the application ends last.
// Each has ended, and nothing of it runs any more, before the next is asked: the output's
// last notes reach the port before it goes, and the panel lives until this window ends.
bool OrloWindow::QuitRequested() {
  if (!fDocument->MayClose()) return false;
  if (fInstrument != nullptr) {
    fInstrument->QuitAndWait();
    fInstrument = nullptr;
  }
  be_app->PostMessage(B_QUIT_REQUESTED);
  return true;
}
