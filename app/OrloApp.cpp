#include "app/OrloApp.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "app/MessageCodes.h"
#include "app/OrloWindow.h"
#include "clock/TTimer.h"
#include "panel/OrloView.h"
#include "platform/app/List.h"
#include "platform/app/Roster.h"
#include "platform/interface/Screen.h"

namespace {

OrloWindow* MakeMainWindow(BRect frame, const char* title) { return new OrloWindow(frame, title); }

// The other copies running now.
int32 OtherCopies(team_id self) {
  BList teams;
  be_roster->GetAppList(MY_SIG, &teams);
  int32 others = 0;
  for (int32 i = 0; i < teams.CountItems(); i++) {
    if (team_id(reinterpret_cast<intptr_t>(teams.ItemAt(i))) != self) others++;
  }
  return others;
}

}  // namespace

OrloApp::OrloApp() : OrloApp(&MakeMainWindow) {}

OrloApp::OrloApp(WindowMaker maker) : BApplication(MY_SIG) {
  // Desktops match the window to the launcher entry and icon by this class.
  BWindow::SetDefaultClassName("orlo");
  char title[64];
  snprintf(title, sizeof title, "Q # %ld", long(Team()));
  // A new copy opens clear of the copies already running.
  window = maker(CascadedFrame(BRect(5, 50, 640, 300), OtherCopies(Team()), BScreen().Frame()),
                 title);
  fClock = BMessenger(window->view->timer);
  window->Show();
}

BRect OrloApp::CascadedFrame(BRect frame, int32 copies, BRect screen) {
  if (copies <= 0) return frame;
  // How many steps fit before the window would leave the screen, across and down.
  auto fitting = [](float start, float size, float low, float high) {
    const float room = high - size - std::max(start, low);
    return room < 0 ? int32(1) : int32(room / kCascadeStep) + 1;
  };
  const int32 across = fitting(frame.left, frame.Width(), screen.left, screen.right);
  const int32 down = fitting(frame.top, frame.Height(), screen.top, screen.bottom);
  const int32 steps = std::max<int32>(1, std::min(across, down));
  // Each round after the first starts a little further right, so that the windows of one
  // round do not hide those of the last.
  const int32 round = copies / steps;
  const float dx = kCascadeStep * float(copies % steps) + float(round % 3) * kCascadeStep / 3;
  const float dy = kCascadeStep * float(copies % steps);
  BRect moved = frame.OffsetByCopy(dx, dy);
  // Inside the screen in any case.
  moved.OffsetBy(std::min(0.0f, screen.right - moved.right), std::min(0.0f, screen.bottom - moved.bottom));
  moved.OffsetBy(std::max(0.0f, screen.left - moved.left), std::max(0.0f, screen.top - moved.top));
  return moved;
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
