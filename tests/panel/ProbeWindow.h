#pragma once
#include "app/OrloWindow.h"
#include "tests/panel/ProbeView.h"

// The real main window around a panel whose loopers log what they handle.
class ProbeWindow : public OrloWindow {
public:
  static constexpr float kWidth = 635;
  static constexpr float kHeight = 250;

  ProbeWindow(const char* title, MessageRecorder* clockLog, MessageRecorder* outputLog,
              bool clockTicks = true)
      : OrloWindow(BRect(5, 50, 5 + kWidth, 50 + kHeight), title,
                   new ProbeView(BRect(0, 0, kWidth, kHeight), title, clockLog, outputLog,
                                 clockTicks)) {}

  ProbeView* Panel() const { return static_cast<ProbeView*>(view); }
};
