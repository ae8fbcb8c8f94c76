/*
 * Turns lines of text into actions on a running instrument: mouse presses on the headless display,
 * messages posted to its loopers, and questions about what it shows or how late its clock ticks.
 * One thread reads, splits and carries out the lines in turn, so a command that waits or sleeps
 * holds back those behind it. Answers go out through the shared CopyReport, while the end of input
 * leads to the same quit request as the quit command.
 */
#include "tests/multicopy/CommandChannel.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

#include "app/OrloWindow.h"
#include "clock/TTimer.h"
#include "instrument/TInstrument.h"
#include "tests/multicopy/TickLateness.h"
#include <algorithm>
#include "platform/interface/MenuField.h"
#include "output/TOutput.h"
#include "panel/OrloView.h"
#include "platform/interface/HeadlessDisplay.h"
#include "tests/multicopy/CopyReport.h"
#include "tests/multicopy/DriverApp.h"

namespace {

// Packs the first four characters into a message code, the first in the highest byte, padding with
// spaces: "ab" gives 0x61622020. The cast to uint8 keeps a character above 0x7f from spreading its
// sign bit over the other bytes.
uint32 CodeOf(const std::string& text) {
  char code[4] = {' ', ' ', ' ', ' '};
  for (size_t i = 0; i < 4 && i < text.size(); i++) code[i] = text[i];
  return (uint32(uint8(code[0])) << 24) | (uint32(uint8(code[1])) << 16) |
         (uint32(uint8(code[2])) << 8) | uint32(uint8(code[3]));
}

}  // namespace

CommandChannel::CommandChannel(DriverApp* app, HeadlessDisplay* display)
    : fApp(app), fDisplay(display) {}

// The thread is detached because it may stay blocked on standard input and could then not be
// joined. It uses this object throughout, so the channel must outlive it.
void CommandChannel::Start() { std::thread([this] { ReadLoop(); }).detach(); }

void CommandChannel::ReadLoop() {
  std::string line;
  while (std::getline(std::cin, line)) Handle(line);
  Quit();
}

// Blank lines get no answer. A known command with the wrong number of words falls through to the
// unknown command error.
void CommandChannel::Handle(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty()) return;
  CopyReport& report = CopyReport::Shared();
  OrloWindow* window = fApp->window;
  const std::string& command = words[0];

  if (command == "ping") {
    report.Say("pong");
  } else if (command == "click" && words.size() == 3) {
    BPoint where(std::atof(words[1].c_str()), std::atof(words[2].c_str()));
    fDisplay->MouseDown(window, where);
    fDisplay->MouseUp(window, where);
    fDisplay->WaitIdle(window);
    report.Say("ok");
  } else if (command == "choose" && words.size() >= 4) {
    BPoint where(std::atof(words[1].c_str()), std::atof(words[2].c_str()));
    // The label is the rest of the line ("# 312" has a space in it).
    std::string label = words[3];
    for (size_t i = 4; i < words.size(); i++) label += " " + words[i];
    // The choice is set before the press because the press is what opens the menu.
    fDisplay->ScriptMenuChoice(label == "-" ? nullptr : label.c_str());
    fDisplay->MouseDown(window, where);
    fDisplay->MouseUp(window, where);
    fDisplay->WaitIdle(window);
    std::string labels;
    for (const std::string& shown : fDisplay->LastMenuLabels()) {
      if (!labels.empty()) labels += "|";
      labels += shown;
    }
    report.Say("menu %s", labels.c_str());
  } else if (command == "turn" && words.size() == 4) {
    BPoint where(std::atof(words[1].c_str()), std::atof(words[2].c_str()));
    fDisplay->MouseDown(window, where);
    // snooze() counts in microseconds, so 250 ms becomes 250000.
    snooze(bigtime_t(std::atoll(words[3].c_str())) * 1000);
    fDisplay->MouseUp(window, where);
    fDisplay->WaitIdle(window);
    report.Say("ok");
  } else if (command == "lateness") {
    std::vector<int32> late = TickLateness::Shared().Take();
    std::sort(late.begin(), late.end());
    // Picks from the sorted values by rank: with 10 values, 0.5 gives index 5 and 0.99 gives index
    // 9, the largest. The clamp keeps the index inside the list even for p = 1.
    auto at = [&](double p) {
      return late.empty() ? 0 : late[std::min(late.size() - 1, size_t(p * double(late.size())))];
    };
    report.Say("lateness n=%zu p50=%d p99=%d max=%d", late.size(), at(0.5), at(0.99),
               late.empty() ? 0 : late.back());
  } else if (command == "shown" && words.size() >= 2) {
    // The label is the rest of the line ("Start Trigger").
    std::string name = words[1];
    for (size_t i = 2; i < words.size(); i++) name += " " + words[i];
    fDisplay->WaitIdle(window);
    // The cast gives null both for a missing view and for one that is not a menu field.
    BMenuField* field = dynamic_cast<BMenuField*>(window->FindView(name.c_str()));
    if (field == nullptr)
      report.Say("error no menu field %s", name.c_str());
    else
      report.Say("shown %s", field->MenuLabel());
  } else if (command == "post" && words.size() >= 3) {
    Post(words);
  } else if (command == "quit") {
    Quit();
    report.Say("ok");
  } else {
    report.Say("error unknown command: %s", line.c_str());
  }
}

// Each field splits at its first "=" and its last ":", so "data=5:i16" adds the int16 5 under
// "data". Without a suffix the value is an int32; text containing a colon therefore needs ":str"
// at its end. Words without "=" are skipped.
void CommandChannel::Post(const std::vector<std::string>& words) {
  OrloWindow* window = fApp->window;
  OrloView* panel = window->view;
  TInstrument* instrument = window->Instrument();
  BMessage message(CodeOf(words[2]));
  for (size_t i = 3; i < words.size(); i++) {
    const std::string& field = words[i];
    size_t equals = field.find('=');
    if (equals == std::string::npos) continue;
    std::string name = field.substr(0, equals);
    std::string value = field.substr(equals + 1);
    std::string type = "i32";
    size_t colon = value.rfind(':');
    if (colon != std::string::npos) {
      type = value.substr(colon + 1);
      value = value.substr(0, colon);
    }
    if (type == "i16")
      message.AddInt16(name.c_str(), int16(std::atoi(value.c_str())));
    else if (type == "str")
      message.AddString(name.c_str(), value.c_str());
    else
      message.AddInt32(name.c_str(), int32(std::atol(value.c_str())));
  }

  const std::string& target = words[1];
  // Once the window has ended the instrument, nothing of it takes a message.
  if (target == "instrument") {
    if (instrument != nullptr) instrument->PostMessage(&message);
  } else if (target == "clock") {
    if (instrument != nullptr) instrument->Clock()->PostMessage(&message);
  } else if (target == "output") {
    if (instrument != nullptr) instrument->Output()->PostMessage(&message);
  } else if (target == "window") {
    window->PostMessage(&message);
  } else if (target == "panel") {
    // The panel is a handler in the window, so its messages travel through the window's queue.
    window->PostMessage(&message, panel);
  } else if (target == "app") {
    fApp->PostMessage(&message);
  } else {
    CopyReport::Shared().Say("error unknown target: %s", target.c_str());
    return;
  }
  // This confirms a known target, not a delivery: it is also said when the instrument has already
  // ended.
  CopyReport::Shared().Say("ok");
}

void CommandChannel::Quit() {
  // Only the reading thread gets here, so the flag needs no lock. It keeps the end of input after
  // a quit command from touching the window again.
  if (fQuitting) return;
  fQuitting = true;
  fApp->window->PostMessage(B_QUIT_REQUESTED);
}
