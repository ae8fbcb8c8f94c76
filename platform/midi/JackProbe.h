#pragma once
#include "platform/kernel/OS.h"

// Small helpers around libjack shared by the JACK endpoint and the synthesizer's driver choice.
class JackProbe {
public:
  // Silences libjack's own error and information output (it is noisy on stderr when no
  // server runs). Safe to call many times.
  static void QuietLibrary();
  // True when a JACK server runs now (never starts one); gives its sample rate.
  static bool ServerRunning(uint32* sampleRate = nullptr);
};
