/*
 * Stands in for a screen in memory. Input methods post messages to a window as if a user had
 * acted, Present copies the window's image to a front image that Pixel and SavePNG read back, and
 * menus and dialogs answer at once from scripts set beforehand while logging what they were asked.
 * WaitIdle lets a caller wait for a window to work through its queue, using the progress that
 * MessageHandled and ProbeReached record. fLock guards this shared state and is released before a
 * message is posted.
 */
#include "platform/interface/HeadlessDisplay.h"

#include <chrono>

#include "platform/interface/BackingImage.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/Window.h"

// What one window shows, and the pointer over it.
struct HeadlessDisplay::Screen {
  std::unique_ptr<BackingImage> front;  // the presented image, once the window has run
  BPoint pointer;
  uint32 buttons = 0;
  int64 probed = 0;   // the last probe handled
  int64 handled = 0;  // messages handled, probes aside
};

// Only 1 and 2 are possible: 1.5 becomes 1 and 3 becomes 2.
HeadlessDisplay::HeadlessDisplay(float scale) : fScale(scale >= 2 ? 2 : 1) {}

HeadlessDisplay::~HeadlessDisplay() = default;

// The caller holds fLock and may use the result only while holding it, because WindowClosed
// destroys the Screen. Null for a window not known yet.
HeadlessDisplay::Screen* HeadlessDisplay::Find(BWindow* window) const {
  auto it = fScreens.find(window);
  return it == fScreens.end() ? nullptr : it->second.get();
}

// The caller holds fLock. The map lookup inserts an empty pointer for a new window, filled on the
// next line, so input may be sent before the window is shown.
HeadlessDisplay::Screen& HeadlessDisplay::Ensure(BWindow* window) {
  std::unique_ptr<Screen>& screen = fScreens[window];
  if (!screen) screen = std::make_unique<Screen>();
  return *screen;
}

void HeadlessDisplay::PostMouse(BWindow* window, uint32 what, BPoint where, uint32 buttons) {
  if (window == nullptr) return;
  {
    // The pointer is stored before the event is posted, so GetPointer is at least as recent as the
    // event being handled. The lock ends with this block, before the window gets the message.
    std::lock_guard<std::mutex> lock(fLock);
    Screen& screen = Ensure(window);
    screen.pointer = where;
    screen.buttons = buttons;
  }
  BMessage event(what);
  BWindow::PackPoint(&event, "where", where);
  event.AddInt32("buttons", int32(buttons));
  window->PostMessage(&event);
}

void HeadlessDisplay::MouseDown(BWindow* window, BPoint where, uint32 buttons) {
  PostMouse(window, B_MOUSE_DOWN, where, buttons);
}

void HeadlessDisplay::MouseMove(BWindow* window, BPoint where) {
  // Carries on the buttons of the last event, so a move between MouseDown and MouseUp arrives as a
  // drag. The lock must be released before PostMouse, which takes it again: std::mutex is not
  // recursive.
  uint32 buttons = 0;
  {
    std::lock_guard<std::mutex> lock(fLock);
    if (Screen* screen = Find(window)) buttons = screen->buttons;
  }
  PostMouse(window, B_MOUSE_MOVED, where, buttons);
}

void HeadlessDisplay::MouseUp(BWindow* window, BPoint where) {
  PostMouse(window, B_MOUSE_UP, where, 0);
}

// Moves the pointer but leaves the buttons as they were. The vertical distance travels as the y of
// the "wheel" point, with x 0.
void HeadlessDisplay::Wheel(BWindow* window, BPoint where, float deltaY) {
  if (window == nullptr) return;
  uint32 buttons = 0;
  {
    std::lock_guard<std::mutex> lock(fLock);
    Screen& screen = Ensure(window);
    screen.pointer = where;
    buttons = screen.buttons;
  }
  BMessage event(B_MOUSE_WHEEL_CHANGED);
  BWindow::PackPoint(&event, "where", where);
  event.AddInt32("buttons", int32(buttons));
  BWindow::PackPoint(&event, "wheel", BPoint(0, deltaY));
  window->PostMessage(&event);
}

void HeadlessDisplay::KeyDown(BWindow* window, const char* bytes) {
  if (window == nullptr || bytes == nullptr) return;
  BMessage event(B_KEY_DOWN);
  event.AddString("bytes", bytes);
  window->PostMessage(&event);
}

void HeadlessDisplay::CommandKey(BWindow* window, char key, uint32 modifiers) {
  if (window == nullptr) return;
  for (uint32 what : {B_KEY_DOWN, B_KEY_UP}) {
    BMessage event(what);
    event.AddString("bytes", "");
    event.AddInt32("modifiers", int32(modifiers | B_COMMAND_KEY));
    // Through uint8, so that a character above 127 doesn't turn negative where char is signed:
    // 0xe9 is sent as 233, not -23.
    event.AddInt32("key", int32(uint8(key)));
    window->PostMessage(&event);
  }
}

void HeadlessDisplay::ScriptFileChoice(const char* path) {
  std::lock_guard<std::mutex> hold(fLock);
  // The flag tells whether a path was given. Null queues a dismissal, which ChooseFile reports as
  // false.
  fFileScript.emplace_back(path != nullptr, path != nullptr ? path : "");
}

void HeadlessDisplay::ScriptAnswer(int32 answer) {
  std::lock_guard<std::mutex> hold(fLock);
  fAnswerScript.push_back(answer);
}

// Returns a copy made under the lock, so the caller can read it while windows go on adding alerts.
std::vector<std::string> HeadlessDisplay::Alerts() const {
  std::lock_guard<std::mutex> hold(fLock);
  return fAlerts;
}

std::vector<std::string> HeadlessDisplay::Questions() const {
  std::lock_guard<std::mutex> hold(fLock);
  return fQuestions;
}

std::vector<std::string> HeadlessDisplay::FileChoosers() const {
  std::lock_guard<std::mutex> hold(fLock);
  return fFileChoosers;
}

bool HeadlessDisplay::ChooseFile(BWindow*, file_panel_mode mode, const char* title,
                                 const char*, const char*, std::string* path) {
  std::lock_guard<std::mutex> hold(fLock);
  // Logged before the script is consulted, so a chooser nobody scripted shows up in FileChoosers
  // too.
  fFileChoosers.push_back(std::string(mode == B_SAVE_PANEL ? "save: " : "open: ") +
                          (title != nullptr ? title : ""));
  if (fFileScript.empty()) return false;
  std::pair<bool, std::string> choice = fFileScript.front();
  fFileScript.pop_front();
  // A scripted dismissal uses up its place in the queue, and `path` is left untouched.
  if (!choice.first) return false;
  *path = choice.second;
  return true;
}

void HeadlessDisplay::Alert(BWindow*, const char* text) {
  std::lock_guard<std::mutex> hold(fLock);
  fAlerts.push_back(text != nullptr ? text : "");
}

int32 HeadlessDisplay::Ask(BWindow*, const char* question, const char* const*, int32 count) {
  std::lock_guard<std::mutex> hold(fLock);
  fQuestions.push_back(question != nullptr ? question : "");
  if (fAnswerScript.empty()) return -1;
  int32 answer = fAnswerScript.front();
  fAnswerScript.pop_front();
  // Checked here because the number of answers is known only now. With three answers, -1 to 2 pass
  // unchanged, while 3 or -2 becomes 0. An empty script has already given -1.
  return answer >= -1 && answer < count ? answer : 0;
}

void HeadlessDisplay::KeyUp(BWindow* window, const char* bytes) {
  if (window == nullptr || bytes == nullptr) return;
  BMessage event(B_KEY_UP);
  event.AddString("bytes", bytes);
  window->PostMessage(&event);
}

void HeadlessDisplay::SetScreenFrame(BRect frame) {
  std::lock_guard<std::mutex> lock(fLock);
  fScreenFrame = frame;
}

BRect HeadlessDisplay::ScreenFrame() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fScreenFrame;
}

// Holds a single choice, not a queue: a second call replaces the first, and null withdraws it.
void HeadlessDisplay::ScriptMenuChoice(const char* label) {
  std::lock_guard<std::mutex> lock(fLock);
  fScripted = true;
  fScript = label ? label : "";
  if (label == nullptr) fScripted = false;
}

std::vector<std::string> HeadlessDisplay::LastMenuLabels() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fLastLabels;
}

int32 HeadlessDisplay::PopUpCount() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fPopUps;
}

rgb_color HeadlessDisplay::Pixel(BWindow* window, BPoint where) const {
  std::lock_guard<std::mutex> lock(fLock);
  Screen* screen = Find(window);
  if (screen && screen->front) return screen->front->Pixel(where);
  // Before anything was presented, the window's own image is read, but only while the window isn't
  // running and so isn't drawing into it. A running window that has presented nothing gives all
  // zeros.
  if (window && !window->IsRunning()) return window->Image()->Pixel(where);
  return {0, 0, 0, 0};
}

// Takes the image from the same places as Pixel, and returns B_BAD_VALUE when there is none.
status_t HeadlessDisplay::SavePNG(BWindow* window, const char* path) const {
  std::lock_guard<std::mutex> lock(fLock);
  Screen* screen = Find(window);
  if (screen && screen->front) return screen->front->SavePNG(path);
  if (window && !window->IsRunning()) return window->Image()->SavePNG(path);
  return B_BAD_VALUE;
}

bool HeadlessDisplay::WaitIdle(BWindow* window, bigtime_t timeout) {
  if (window == nullptr || !window->IsRunning()) return true;
  // One deadline in microseconds covers all rounds together, not each round.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeout);
  // A probe travels behind everything queued; messages the window posts to itself while
  // handling those queue up behind the probe, so probing goes on until one round trip
  // passes with nothing else handled. A window that is never quiet (a running clock
  // feeding its lamps) is let go after a few rounds.
  for (int round = 0; round < 20; round++) {
    int64 number, handledBefore;
    {
      std::lock_guard<std::mutex> lock(fLock);
      number = fNextProbe++;
      // Read before the probe is posted, so whatever is handled ahead of it counts as activity. If
      // the count goes from 5 to 6 during the first round, a second follows; if it stays 6 there,
      // the window is idle.
      handledBefore = Ensure(window).handled;
    }
    BMessage probe(kProbe);
    probe.AddInt64("probe", number);
    window->PostMessage(&probe);
    std::unique_lock<std::mutex> lock(fLock);
    // Every waiter shares this condition, so each checks its own window and number. Numbers only
    // grow, so a later probe's arrival also satisfies an earlier wait.
    bool reached = fProbed.wait_until(lock, deadline, [&] {
      Screen* screen = Find(window);
      // A window that went away has handled all it ever will.
      return screen == nullptr || screen->probed >= number;
    });
    if (!reached) return false;
    Screen* screen = Find(window);
    if (screen == nullptr || screen->handled == handledBefore) return true;
  }
  // Twenty busy rounds also end in true; false comes only from the deadline.
  return true;
}

// Not to be called for probes: the count would then change in every round and WaitIdle would
// always use up its twenty.
void HeadlessDisplay::MessageHandled(BWindow* window) {
  std::lock_guard<std::mutex> lock(fLock);
  Ensure(window).handled++;
}

void HeadlessDisplay::ShowWindow(BWindow* window) {
  std::lock_guard<std::mutex> lock(fLock);
  Ensure(window);
}

void HeadlessDisplay::HideWindow(BWindow*) {}

// Erasing the Screen and then waking the waiters lets a WaitIdle in progress return true at once
// instead of sleeping until its deadline.
void HeadlessDisplay::WindowClosed(BWindow* window) {
  {
    std::lock_guard<std::mutex> lock(fLock);
    fScreens.erase(window);
  }
  fProbed.notify_all();
}

void HeadlessDisplay::Present(BWindow* window, BRect changed) {
  BackingImage* image = window->Image();
  std::lock_guard<std::mutex> lock(fLock);
  Screen& screen = Ensure(window);
  if (!screen.front) {
    screen.front = std::make_unique<BackingImage>(image->Width(), image->Height(), image->Scale());
    // A new front image holds nothing yet, so the first copy takes the whole window, however small
    // the changed part. Later calls copy only `changed`.
    changed = window->Bounds();
  }
  screen.front->CopyFrom(*image, changed);
}

// An unknown window gives a default point and no buttons. Both pointers must be valid.
void HeadlessDisplay::GetPointer(BWindow* window, BPoint* where, uint32* buttons) {
  std::lock_guard<std::mutex> lock(fLock);
  Screen* screen = Find(window);
  *where = screen ? screen->pointer : BPoint();
  *buttons = screen ? screen->buttons : 0;
}

void HeadlessDisplay::HoldModifiers(uint32 modifiers) {
  std::lock_guard<std::mutex> lock(fLock);
  fModifiers = modifiers;
}

uint32 HeadlessDisplay::HeldModifiers(BWindow*) {
  std::lock_guard<std::mutex> lock(fLock);
  return fModifiers;
}

// Shows nothing and returns at once. The index counts separators as well: for Cut, a separator and
// Copy, a script of "Copy" gives 2. Among equal labels the first enabled item wins.
int32 HeadlessDisplay::OpenPopUp(BWindow*, const BMenu* menu, BRect) {
  std::lock_guard<std::mutex> lock(fLock);
  fPopUps++;
  fLastLabels.clear();
  int32 chosen = -1;
  for (int32 i = 0; i < menu->CountItems(); i++) {
    BMenuItem* item = menu->ItemAt(i);
    fLastLabels.push_back(item->IsSeparator() ? "-" : item->Label());
    if (chosen < 0 && fScripted && !item->IsSeparator() && item->IsEnabled() &&
        fScript == item->Label())
      chosen = i;
  }
  // The script is used up even when no item matched, so it can't choose from a later menu by
  // accident.
  fScripted = false;
  fScript.clear();
  return chosen;
}

void HeadlessDisplay::ProbeReached(BWindow* window, const BMessage* probe) {
  {
    std::lock_guard<std::mutex> lock(fLock);
    Screen& screen = Ensure(window);
    int64 number = probe->FindInt64("probe");
    // Keeps the highest number seen, so the value never goes back.
    if (number > screen.probed) screen.probed = number;
  }
  // Wakes every waiter, since they may be waiting for different windows or probes.
  fProbed.notify_all();
}
