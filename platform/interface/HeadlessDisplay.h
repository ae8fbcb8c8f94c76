#pragma once
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/interface/DisplayBackend.h"

class BackingImage;

// A display with no screen. Tests drive it: they press, move and release the mouse at
// window coordinates, choose pop-up menu items by label, and read what the window shows.
// What a window shows is its backing image as presented after its last message, like a
// screen; a window whose thread has not run yet shows its backing image as it is.
//
// The test calls may be made from any thread.
class HeadlessDisplay : public DisplayBackend {
public:
  explicit HeadlessDisplay(float scale = 1);
  ~HeadlessDisplay() override;

  // Input. Each changes the live pointer that GetMouse reads at once, then posts the
  // event to the window's thread.
  void MouseDown(BWindow* window, BPoint where, uint32 buttons = B_PRIMARY_MOUSE_BUTTON);
  void MouseMove(BWindow* window, BPoint where);
  void MouseUp(BWindow* window, BPoint where);
  // Moves the pointer to `where` and turns the wheel by deltaY notches (negative: up,
  // away from the user).
  void Wheel(BWindow* window, BPoint where, float deltaY);
  // The modifier keys held from now on (B_SHIFT_KEY, B_COMMAND_KEY; 0: none), as a drag
  // sees them.
  void HoldModifiers(uint32 modifiers);
  // Typed text for the focused view (one key: " " for the space bar).
  void KeyDown(BWindow* window, const char* bytes);
  void KeyUp(BWindow* window, const char* bytes);

  // A key pressed and released with the command key (Ctrl) and `modifiers` held.
  void CommandKey(BWindow* window, char key, uint32 modifiers = 0);

  // Dialogs. File choosers take the scripted paths in order (null: dismissed; unscripted:
  // dismissed), questions the scripted answers (unscripted: no one there to ask, -1).
  // What they showed is kept.
  void ScriptFileChoice(const char* path);
  void ScriptAnswer(int32 answer);
  std::vector<std::string> Alerts() const;
  std::vector<std::string> Questions() const;
  // The titles of the file choosers opened, with "open: " or "save: " before each.
  std::vector<std::string> FileChoosers() const;

  // The next pop-up that opens chooses the first enabled item with this label; null or
  // a label it does not hold dismisses it. Used once.
  void ScriptMenuChoice(const char* label);
  // Labels of the last pop-up opened, separators as "-".
  std::vector<std::string> LastMenuLabels() const;
  // How many pop-ups have opened.
  int32 PopUpCount() const;

  // The screen windows are placed on (1280 x 800 unless set).
  void SetScreenFrame(BRect frame);

  // What the window shows.
  rgb_color Pixel(BWindow* window, BPoint where) const;
  status_t SavePNG(BWindow* window, const char* path) const;
  // Waits until the window's thread has handled every message posted to it so far, and
  // what those messages posted to the window in turn (or the timeout passed: false).
  // Returns at once for a window whose thread is not running.
  bool WaitIdle(BWindow* window, bigtime_t timeout = 10000000);

  // DisplayBackend
  const char* Name() const override { return "headless"; }
  float ScaleFactor() const override { return fScale; }
  BRect ScreenFrame() const override;
  void ShowWindow(BWindow* window) override;
  void HideWindow(BWindow* window) override;
  void WindowClosed(BWindow* window) override;
  void Present(BWindow* window, BRect changed) override;
  void GetPointer(BWindow* window, BPoint* where, uint32* buttons) override;
  uint32 HeldModifiers(BWindow* window) override;
  int32 OpenPopUp(BWindow* window, const BMenu* menu, BRect around) override;
  void ProbeReached(BWindow* window, const BMessage* probe) override;
  bool ChooseFile(BWindow* window, file_panel_mode mode, const char* title, const char* filter,
                  const char* start, std::string* path) override;
  void Alert(BWindow* window, const char* text) override;
  int32 Ask(BWindow* window, const char* question, const char* const* answers,
            int32 count) override;
  void MessageHandled(BWindow* window) override;

private:
  struct Screen;
  Screen* Find(BWindow* window) const;  // with fLock held
  Screen& Ensure(BWindow* window);      // with fLock held
  void PostMouse(BWindow* window, uint32 what, BPoint where, uint32 buttons);

  float fScale;
  // Guards everything below; held only to copy pixels or read and write small fields.
  mutable std::mutex fLock;
  std::condition_variable fProbed;
  std::map<BWindow*, std::unique_ptr<Screen>> fScreens;
  bool fScripted = false;
  uint32 fModifiers = 0;
  std::string fScript;
  std::vector<std::string> fLastLabels;
  int32 fPopUps = 0;
  std::deque<std::pair<bool, std::string>> fFileScript;
  std::deque<int32> fAnswerScript;
  std::vector<std::string> fAlerts;
  std::vector<std::string> fQuestions;
  std::vector<std::string> fFileChoosers;
  int64 fNextProbe = 1;
  BRect fScreenFrame{0, 0, 1279, 799};
};
