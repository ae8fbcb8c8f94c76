#include "app/OrloApp.h"

#include <cstdio>

#include "app/MessageCodes.h"
#include "app/OrloWindow.h"
#include "clock/TTimer.h"
#include "panel/OrloView.h"

namespace {

OrloWindow* MakeMainWindow(BRect frame, const char* title) { return new OrloWindow(frame, title); }

}  // namespace

OrloApp::OrloApp() : OrloApp(&MakeMainWindow) {}

OrloApp::OrloApp(WindowMaker maker) : BApplication(MY_SIG) {
  // Desktops match the window to the launcher entry and icon by this class.
  BWindow::SetDefaultClassName("orlo");
  char title[64];
  snprintf(title, sizeof title, "Q # %ld", long(Team()));
  window = maker(BRect(5, 50, 640, 300), title);
  fClock = BMessenger(window->view->timer);
  window->Show();
}

void OrloApp::MessageReceived(BMessage* message) {
  switch (message->what) {
    case MSG_EXT_CLOCK:
    case MSG_INT_CLOCK:
    case MSG_REMOTE_START:
      fClock.SendMessage(message);
      break;
    default:
      // Other codes from other copies are dropped.
      break;
  }
}
