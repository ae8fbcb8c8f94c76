#pragma once
#include <string>
#include <vector>

#include "platform/interface/Point.h"
#include "platform/interface/Rect.h"
#include "platform/kernel/OS.h"

class BWindow;
class HeadlessDisplay;

// Plays the whole instrument the way a person would, only through its panel, on a display
// with no screen and in simulated time: turns the step knobs with mouse drags (a melody on
// row A, a bass line on row B, percussion on row C chosen in its menu), sets the tempo,
// presses Start/Stop, lets two runs play in Repeat mode and presses Start/Stop again. The
// built-in synthesizer renders the performance offline, faster than real time.
class DemoPerformer {
public:
  static constexpr int32 kTempo = 54;      // 2 x 54 + 4 = 112 beats per minute
  static constexpr int32 kStepTicks = 14;  // 750 / (54 + 2) + 1 ticks of 10 ms
  static constexpr int32 kRuns = 2;
  static constexpr int32 kPictureStep = 7;  // the step lit in the picture
  static constexpr int32 kSampleRate = 48000;

  struct Result {
    std::vector<float> left, right;  // the sound, from the moment the instrument started
    bigtime_t origin = 0;            // the system time of the first sample
    bigtime_t pressed = 0;           // when Start/Stop was pressed to begin
    // Where the clock put each step of the two runs, in µs from the first sample.
    std::vector<bigtime_t> stepStarts;
    std::string soundFont;
  };

  // Performs, saving the panel mid-run to `picturePath`. The process may perform once.
  status_t Perform(const std::string& picturePath, Result* result);

  // The window point that turns a knob with this frame to `value` when pressed.
  static BPoint KnobPoint(BRect frame, int32 value);

private:
  void Play();
  void Turn(BRect frame, int32 value);
  void Click(BPoint where);
  void Choose(BPoint field, const char* label);

  HeadlessDisplay* fDisplay = nullptr;
  BWindow* fWindow = nullptr;
  std::string fPicturePath;
  bigtime_t fPressed = 0;
  status_t fPictureStatus = B_ERROR;
};
