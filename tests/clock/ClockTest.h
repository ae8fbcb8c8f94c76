#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MessageLog.h"
#include "RecordingLooper.h"
#include "RecordingTransport.h"
#include "RecordingView.h"
#include "codes/MessageCodes.h"
#include "clock/TTimer.h"
#include "platform/kernel/VirtualTimeSource.h"

// Runs clocks under virtual time with recording stand-ins for their output loopers and
// panel views, and a recording transport between copies. The test thread is attached to
// the virtual clock: time moves only while it sleeps (Run, Settle).
class ClockTest : public ::testing::Test {
protected:
  static constexpr bigtime_t kStart = 1'000'000;
  // The first tick of a clock made at kStart.
  static constexpr bigtime_t kFirstTick = kStart + 110'000;
  static constexpr team_id kTeam = 1001;

  // One running copy's clock and its stand-ins. Its recorders log as "<name>out" and
  // "<name>view".
  struct Copy {
    std::string name;
    TTimer* timer = nullptr;
    handler_token token = B_NULL_TOKEN;
    RecordingLooper* output = nullptr;
    RecordingLooper* window = nullptr;
    std::unique_ptr<RecordingView> view;
    std::string Out() const { return name + "out"; }
    std::string View() const { return name + "view"; }
    bool Gone() const { return BHandler::FromToken(token) == nullptr; }
  };

  void SetUp() override {
    TimeSource::Install(&fTime);
    fTime.Attach();
    RemoteTransport::Install(&fTransport);
  }

  void TearDown() override {
    fTransport.ClearRoutes();
    for (auto& copy : fCopies) {
      if (!copy->Gone()) copy->timer->PostMessage(B_QUIT_REQUESTED);
    }
    snooze(50'000);
    for (auto& copy : fCopies) {
      EXPECT_TRUE(copy->Gone()) << "clock " << copy->name << " still runs";
      copy->output->Quit();
      copy->window->Quit();
    }
    fCopies.clear();
    // A looper's thread leaves the time source only after Quit() has returned; wait for
    // every one of them, so that none touches this test's source once it is gone.
    for (int i = 0; i < 5000 && fTime.Runnable() > 1; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(fTime.Runnable(), 1) << "looper threads still running";
    RemoteTransport::Install(nullptr);
    fTime.Detach();
    TimeSource::Install(nullptr);
    clear_logical_time();
  }

  // A clock as the panel makes it, not yet ticking.
  Copy& AddCopy(const std::string& name = "", team_id team = kTeam, int32 tempo = 32,
                int32 duty = 64) {
    auto copy = std::make_unique<Copy>();
    copy->name = name;
    copy->output = new RecordingLooper(copy->Out(), &fLog);
    copy->output->Run();
    copy->window = new RecordingLooper(name + "window", &fLog);
    copy->view = std::make_unique<RecordingView>(copy->View(), &fLog);
    copy->window->AddHandler(copy->view.get());
    copy->window->Run();
    copy->timer = new TTimer(copy->view.get(), copy->output, tempo, duty);
    copy->timer->SetTeam(team);
    copy->token = copy->timer->Token();
    fCopies.push_back(std::move(copy));
    return *fCopies.back();
  }

  // The knobs' start-up values as the panel sends them: -1 first, then the panel's.
  static void Boot(TTimer* timer, int32 mode, int32 tempo = 32, int32 duty = 64) {
    Post(timer, MSG_TEMPO, FIELD_DATA, -1);
    Post(timer, MSG_DUTY, FIELD_DATA, -1);
    Post(timer, MSG_SELECT, FIELD_DATA, -1);
    Post(timer, MSG_TEMPO, FIELD_DATA, tempo);
    Post(timer, MSG_DUTY, FIELD_DATA, duty);
    Post(timer, MSG_SELECT, FIELD_DATA, mode);
  }

  static void Post(BLooper* looper, uint32 what) { looper->PostMessage(what); }
  static void Post(BLooper* looper, uint32 what, const char* field, int32 value) {
    BMessage message(what);
    message.AddInt32(field, value);
    looper->PostMessage(&message);
  }
  static void PostLamp(BLooper* looper, int16 step) {
    BMessage message(MSG_LAMP);
    message.AddInt16(FIELD_STEP, step);
    looper->PostMessage(&message);
  }
  static BMessage Chained(uint32 what, int32 origin, int32 serial) {
    BMessage message(what);
    message.AddInt32(FIELD_ORIGIN, origin);
    message.AddInt32(FIELD_SERIAL, serial);
    return message;
  }

  // Posts `what` to the clock while its tick that wakes at `when` runs (`when` must be a
  // tick deadline), so the clock handles it right after that tick.
  void PostDuringTick(BLooper* looper, bigtime_t when, uint32 what) {
    fTime.At(when, [looper, what, when] {
      set_logical_time(when);
      looper->PostMessage(what);
    });
  }
  void PostDuringTick(BLooper* looper, bigtime_t when, const BMessage& message) {
    fTime.At(when, [looper, message, when] {
      set_logical_time(when);
      looper->PostMessage(&message);
    });
  }

  // Compares two message logs line by line, naming the first line that differs.
  static ::testing::AssertionResult Same(const std::vector<std::string>& actual,
                                         const std::vector<std::string>& expected) {
    size_t common = std::min(actual.size(), expected.size());
    for (size_t i = 0; i < common; i++) {
      if (actual[i] != expected[i]) {
        return ::testing::AssertionFailure()
               << "line " << i << ": got \"" << actual[i] << "\", expected \"" << expected[i]
               << "\"";
      }
    }
    if (actual.size() != expected.size()) {
      auto result = ::testing::AssertionFailure();
      result << "got " << actual.size() << " lines, expected " << expected.size();
      if (common < actual.size()) result << "; first extra: \"" << actual[common] << "\"";
      if (common < expected.size()) result << "; first missing: \"" << expected[common] << "\"";
      return result;
    }
    return ::testing::AssertionSuccess();
  }

  // Lets virtual time run to `when` (and a few microseconds on, see Settle).
  static void RunUntil(bigtime_t when) {
    snooze_until(when);
    Settle();
  }
  // Lets every looper handle what it has queued (for clocks that do not tick). A looper
  // that goes idle just as a message reaches it can let virtual time move once before it
  // handles the message; sleeping a few times over covers that.
  static void Settle() {
    for (int i = 0; i < 4; i++) snooze(1);
  }

  VirtualTimeSource fTime{kStart};
  MessageLog fLog;
  RecordingTransport fTransport{&fLog};
  std::vector<std::unique_ptr<Copy>> fCopies;
};
