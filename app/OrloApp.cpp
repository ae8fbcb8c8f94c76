#include "app/OrloApp.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "codes/MessageCodes.h"
#include "app/OrloWindow.h"
#include "app/TNsmClient.h"
#include "clock/TTimer.h"
#include "instrument/TInstrument.h"
#include "platform/app/List.h"
#include "platform/app/QuitSignals.h"
#include "platform/app/Roster.h"
#include "platform/interface/Screen.h"

namespace {

TInstrument* MakeInstrument(const char* endpoint) { return new TInstrument(endpoint); }

OrloWindow* MakeMainWindow(BRect frame, const char* title, TInstrument* instrument) {
  return new OrloWindow(frame, title, instrument);
}

// The other copies running now.
int32 OtherCopies(team_id self) {
  BList teams;
  be_roster->GetAppList(MY_SIG, &teams);
  int32 others = 0;
  for (int32 i = 0; i < teams.CountItems(); i++) {
    // The roster hands team ids back in the list's pointer slots, so an item is turned back into a
    // number and not dereferenced.
    if (team_id(reinterpret_cast<intptr_t>(teams.ItemAt(i))) != self) others++;
  }
  return others;
}

}  // namespace

OrloApp::OrloApp() : OrloApp(Start(), Makers()) {}

OrloApp::OrloApp(const Start& start) : OrloApp(start, Makers()) {}

OrloApp::OrloApp(const Makers& makers) : OrloApp(Start(), makers) {}

OrloApp::OrloApp(const Start& start, const Makers& makers)
    : BApplication(kOrloIdentity), fMakers(makers) {
  if (fMakers.instrument == nullptr) fMakers.instrument = &MakeInstrument;
  if (fMakers.window == nullptr) fMakers.window = &MakeMainWindow;
  if (start.quitSignals) fSignals = new QuitSignals(BMessenger(this), MSG_QUIT_SIGNAL);

  if (!start.sessionUrl.empty()) {
    fSession = new TNsmClient(start.sessionUrl.c_str(), BMessenger(this), start.executable.c_str());
    std::string error;
    // The window opens when the session opens the client.
    if (fSession->InitCheck(&error)) return;
    fprintf(stderr, "orlo: NSM_URL: %s; running outside a session\n", error.c_str());
    delete fSession;
    fSession = nullptr;
  }
  OpenWindow(nullptr);
  if (!start.patternPath.empty()) {
    BMessage open(MSG_OPEN_PATTERN);
    open.AddString(FIELD_PATH, start.patternPath.c_str());
    fWindow.SendMessage(&open);
  }
}

OrloApp::~OrloApp() {
  delete fSession;
  if (fSignals != nullptr) fSignals->Quit();
}

void OrloApp::OpenWindow(const char* endpoint) {
  char title[64];
  snprintf(title, sizeof title, "Q # %ld", long(Team()));
  TInstrument* instrument = fMakers.instrument(endpoint != nullptr ? endpoint : title);
  instrument->Run();
  fClock = BMessenger(instrument->Clock());
  // A new copy opens clear of the copies already running.
  const BScreen screen;
  window = fMakers.window(CascadedFrame(BRect(5, 50, 640, 300), OtherCopies(Team()),
                                        screen.Frame(), screen.ScaleFactor()),
                          title, instrument);
  fWindow = BMessenger(window);
  window->Show();
}

BRect OrloApp::CascadedFrame(BRect frame, int32 copies, BRect screen, float scale) {
  if (copies <= 0) return frame;
  const float step = kCascadeStep / (scale > 0 ? scale : 1);
  // How many steps fit before the window would leave the screen, across and down, and how
  // far past the screen's edge a window about as large as the screen may go.
  auto fitting = [step](float start, float size, float low, float high, float* beyond) {
    float room = high - size - std::max(start, low);
    const float least = float(kLeastPlaces - 1) * step;
    if (size <= high - low && room < least) {
      *beyond = least - room;
      room = least;
    }
    return room < 0 ? int32(1) : int32(room / step) + 1;
  };
  float beyondRight = 0, beyondBottom = 0;
  const int32 across = fitting(frame.left, frame.Width(), screen.left, screen.right, &beyondRight);
  const int32 down = fitting(frame.top, frame.Height(), screen.top, screen.bottom, &beyondBottom);
  const int32 steps = std::max<int32>(1, std::min(across, down));
  // Each round after the first starts a little further right, so that the windows of one
  // round do not hide those of the last.
  const int32 round = copies / steps;
  const float dx = step * float(copies % steps) + float(round % 3) * step / 3;
  const float dy = step * float(copies % steps);
  BRect moved = frame.OffsetByCopy(dx, dy);
  // Inside the screen (or as far past it as allowed above), its top left corner in any case.
  moved.OffsetBy(std::min(0.0f, screen.right + beyondRight - moved.right),
                 std::min(0.0f, screen.bottom + beyondBottom - moved.bottom));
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
    case TNsmClient::kOsc:
      HandleSession(message);
      break;
    case TNsmClient::kSilent:
      // A session manager that never answers must not keep the instrument from opening.
      if (fSession != nullptr && window == nullptr) {
        fprintf(stderr, "orlo: the session manager at NSM_URL does not answer; running outside a "
                        "session\n");
        delete fSession;
        fSession = nullptr;
        // The null endpoint makes the window name its MIDI endpoint and JACK client after its
        // title, as no session has given a client id.
        OpenWindow(nullptr);
      }
      break;
    case MSG_PATTERN_DONE:
      if (fSession != nullptr) {
        // A report without an error text counts as success, and the empty text becomes an "OK"
        // reply in TNsmClient::Answer.
        const char* error = message->FindString(FIELD_ERROR);
        const std::string text = error != nullptr ? error : "";
        if (message->FindInt32(FIELD_REQUEST) == int32(MSG_OPEN_PATTERN))
          fSession->Opened(text);
        else if (message->FindInt32(FIELD_REQUEST) == int32(MSG_SAVE_PATTERN))
          fSession->Saved(text);
        // This must follow Opened() or Saved(): both forget what the server was last told, so the
        // state goes out again here even if it has not changed.
        fSession->SetDirty(message->FindInt32(FIELD_DATA) != 0);
      }
      break;
    case MSG_PATTERN_DIRTY:
      if (fSession != nullptr) fSession->SetDirty(message->FindInt32(FIELD_DATA) != 0);
      break;
    case MSG_QUIT_SIGNAL:
      // The window quits in order, without asking; before it opens there is nothing to end.
      if (window != nullptr)
        fWindow.SendMessage(MSG_QUIT_NOW);
      else
        PostMessage(B_QUIT_REQUESTED);
      break;
    default:
      // Other codes from other copies are dropped.
      break;
  }
}

void OrloApp::HandleSession(const BMessage* osc) {
  // Messages from the port may still be queued after the session was deleted.
  if (fSession == nullptr) return;
  TNsmClient::Request request = fSession->Handle(osc);
  switch (request.kind) {
    case TNsmClient::Request::kOpen: {
      // A later open keeps the window and its JACK client and only changes the pattern. The server
      // gets its answer when the window reports MSG_PATTERN_DONE, not here.
      if (window == nullptr) OpenWindow(request.clientId.c_str());
      BMessage open(MSG_OPEN_PATTERN);
      open.AddString(FIELD_PATH, request.path.c_str());
      open.AddInt32(FIELD_SESSION, 1);
      fWindow.SendMessage(&open);
      break;
    }
    case TNsmClient::Request::kSave:
      if (window != nullptr) {
        fWindow.SendMessage(MSG_SAVE_PATTERN);
      } else {
        // No window exists to report the save as done, so the answer is given here.
        fSession->Saved("no session is open yet");
      }
      break;
    case TNsmClient::Request::kRefused:
      fprintf(stderr, "orlo: %s; running outside a session\n", request.error.c_str());
      delete fSession;
      fSession = nullptr;
      if (window == nullptr) OpenWindow(nullptr);
      break;
    case TNsmClient::Request::kNone:
      break;
  }
}
