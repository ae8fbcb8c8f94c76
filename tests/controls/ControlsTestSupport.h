#pragma once
// Shared pieces of the controls tests: a looper that records what it receives and a window
// that can run test code on its own thread.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "harness/Eventually.h"
#include "platform/app/Looper.h"
#include "platform/app/Message.h"
#include "platform/interface/HeadlessDisplay.h"
#include "platform/interface/Window.h"
#include "tests/support/CodeText.h"
#include "tests/support/MessageRecorder.h"

namespace controls_test {

// A target looper that keeps a copy of every message it handles.
class Recorder : public BLooper {
public:
  Recorder() : BLooper("recorder") { Run(); }

  void MessageReceived(BMessage* message) override { fLog.Add(*message); }

  bool WaitForCount(size_t count) { return fLog.WaitForSize(count); }

  std::vector<BMessage> Messages() {
    std::vector<BMessage> messages;
    for (const MessageRecorder::Entry& entry : fLog.Entries()) messages.push_back(entry.message);
    return messages;
  }

  size_t Count() { return fLog.Size(); }

private:
  MessageRecorder fLog;
};

constexpr uint32 kRunCode = FourCC("tRUN");

// A window that records the codes of messages sent to it (controls with no target) and
// runs test code on its own thread when asked.
class TestWindow : public BWindow {
public:
  TestWindow() : BWindow(BRect(100, 100, 399, 299), "controls", B_TITLED_WINDOW, B_NOT_RESIZABLE) {}

  void MessageReceived(BMessage* message) override {
    if (message->what == kRunCode) {
      auto* action = reinterpret_cast<std::function<void()>*>(message->FindInt64("action"));
      (*action)();
      return;
    }
    fCodes.push_back(message->what);
  }

  // Written on the window thread; read after HeadlessDisplay::WaitIdle.
  std::vector<uint32> fCodes;
};

// Runs `action` on the window's thread and waits until it is done.
inline void RunOnWindow(HeadlessDisplay& display, BWindow* window, std::function<void()> action) {
  BMessage message(kRunCode);
  message.AddInt64("action", int64(reinterpret_cast<intptr_t>(&action)));
  window->PostMessage(&message);
  display.WaitIdle(window);
}

// Holds the window thread until released, so that several inputs queue up before it
// handles any of them.
class WindowLatch {
public:
  WindowLatch(HeadlessDisplay& display, BWindow* window) : fDisplay(display), fWindow(window) {
    fAction = [this] {
      fHeld = true;
      while (!fReleased.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    BMessage message(kRunCode);
    message.AddInt64("action", int64(reinterpret_cast<intptr_t>(&fAction)));
    window->PostMessage(&message);
    Eventually([this] { return fHeld.load(); });
  }
  void Release() { fReleased = true; }
  ~WindowLatch() {
    Release();
    fDisplay.WaitIdle(fWindow);
  }

private:
  HeadlessDisplay& fDisplay;
  BWindow* fWindow;
  std::function<void()> fAction;
  std::atomic<bool> fHeld{false};
  std::atomic<bool> fReleased{false};
};

inline bool SameRGB(rgb_color a, rgb_color b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// "code:data" for each message ("code" alone when it has no "data"), to compare sequences.
inline std::vector<std::string> Describe(const std::vector<BMessage>& messages) {
  std::vector<std::string> out;
  for (const BMessage& m : messages) {
    std::string text = CodeText(m.what);
    if (m.HasField("data", B_INT32_TYPE)) text += ":" + std::to_string(m.FindInt32("data"));
    out.push_back(text);
  }
  return out;
}

}  // namespace controls_test
