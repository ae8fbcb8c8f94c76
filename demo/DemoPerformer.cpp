#include "demo/DemoPerformer.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include "app/OrloApp.h"
#include "app/OrloWindow.h"
#include "controls/TVolumenob.h"
#include "demo/SynthTap.h"
#include "platform/interface/DisplayBackend.h"
#include "platform/interface/HeadlessDisplay.h"
#include "platform/kernel/VirtualTimeSource.h"
#include "platform/midi/FluidSynthBackend.h"
#include "platform/midi/OfflineMidiBackend.h"

namespace {

constexpr int kNone = -1;

// Row A: a melody; row B: a bass line; row C: kick (36), snare (38) and closed hi-hat (42).
constexpr int kMelody[16] = {60, 64, 67, 72, 71, 67, 64, 62, 60, 64, 69, 72, 74, 72, 67, 64};
constexpr int kBass[16] = {36, kNone, 36, kNone, 43, kNone, 43, kNone,
                           41, kNone, 41, kNone, 43, kNone, 31, kNone};
constexpr int kDrums[16] = {36, 42, 42, 42, 38, 42, 36, 42, 36, 42, 42, 36, 38, 42, 38, 42};

BRect StepKnob(int row, int step) {
  const float left = 140 + 31 * step;
  const float top = row == 0 ? 40 : row == 1 ? 75 : 110;
  return BRect(left, top, left + 20, top + 20);
}

const BRect kTempoKnob(60, 20, 90, 50);
const BPoint kStartStop(22, 32);
// The row C menu field: its box is at (5, 160), the field at (5, 59) in the box; the
// pop-up opens from a press right of the divider.
const BPoint kRowCMenu(5 + 5 + 15 + 40, 160 + 59 + 8);

// The value the knob's poll makes of a mouse offset, as the knob computes it.
int32 KnobValueAt(float dx, float dy) {
  float angle = TVolumenob::AngleFromOffset(dx, dy);
  angle = std::clamp(angle, TVolumenob::kClockwiseStop, TVolumenob::kCounterClockwiseStop);
  return int32((218.0f - angle) * 0.5f - 1.0f);
}

}  // namespace

BPoint DemoPerformer::KnobPoint(BRect frame, int32 value) {
  const float half = (frame.right - frame.left) * 0.5f;
  const float reach = half * 0.7f;
  // Of all directions that select the value, take the middle one.
  float first = NAN, last = NAN;
  for (float degrees = -90; degrees <= 270; degrees += 0.05f) {
    const float radians = degrees * float(M_PI) / 180.0f;
    if (KnobValueAt(reach * std::cos(radians), -reach * std::sin(radians)) == value) {
      if (std::isnan(first)) first = degrees;
      last = degrees;
    }
  }
  const float degrees = std::isnan(first) ? 270 : (first + last) / 2;
  const float radians = degrees * float(M_PI) / 180.0f;
  return BPoint(frame.left + half + reach * std::cos(radians),
                frame.top + half - reach * std::sin(radians));
}

void DemoPerformer::Click(BPoint where) {
  fDisplay->MouseDown(fWindow, where);
  snooze(60'000);
  fDisplay->MouseUp(fWindow, where);
  snooze(60'000);
}

void DemoPerformer::Turn(BRect frame, int32 value) {
  // Press where the knob points to the value, hold it for two polls, let go.
  BPoint where = KnobPoint(frame, value);
  fDisplay->MouseDown(fWindow, where);
  snooze(50'000);
  fDisplay->MouseUp(fWindow, where);
  snooze(110'000);
}

void DemoPerformer::Choose(BPoint field, const char* label) {
  fDisplay->ScriptMenuChoice(label);
  Click(field);
}

void DemoPerformer::Play() {
  snooze(400'000);  // the panel is built and the clock ticks
  Turn(kTempoKnob, kTempo);
  Choose(kRowCMenu, "Percussion");
  for (int step = 0; step < 16; step++) Turn(StepKnob(0, step), kMelody[step]);
  for (int step = 0; step < 16; step++) {
    if (kBass[step] != kNone) Turn(StepKnob(1, step), kBass[step]);
  }
  for (int step = 0; step < 16; step++) Turn(StepKnob(2, step), kDrums[step]);
  snooze(500'000);

  // Start; the run begins on the next tick. Every step lasts kStepTicks ticks.
  const bigtime_t step = kStepTicks * 10'000;
  fPressed = system_time();
  fDisplay->MouseDown(fWindow, kStartStop);
  fDisplay->MouseUp(fWindow, kStartStop);
  // Mid-run, between two ticks: the lamp of kPictureStep is lit.
  snooze(step * kPictureStep + step / 2 + 5'000);
  fPictureStatus = fDisplay->SavePNG(fWindow, fPicturePath.c_str());
  // Press Start/Stop again during the last step of the last run: the run ends with it.
  const bigtime_t last = fPressed + step * (16 * kRuns - 1) + step / 2 + 5'000;
  snooze_until(last);
  fDisplay->MouseDown(fWindow, kStartStop);
  fDisplay->MouseUp(fWindow, kStartStop);
  snooze(2'500'000);  // the last notes ring out
  fWindow->PostMessage(B_QUIT_REQUESTED);
}

status_t DemoPerformer::Perform(const std::string& picturePath, Result* result) {
  fPicturePath = picturePath;

  // A private directory of running copies: the demo is no copy other copies should see.
  char runtime[] = "/tmp/orlo-demo-XXXXXX";
  if (mkdtemp(runtime) != nullptr) setenv("XDG_RUNTIME_DIR", runtime, 1);

  // Everything the instrument uses outlives it: made once and never destroyed.
  auto* time = new VirtualTimeSource();
  TimeSource::Install(time);
  fDisplay = new HeadlessDisplay();
  DisplayBackend::Install(fDisplay);
  MidiBackend::Install(new OfflineMidiBackend());
  auto* synth = new FluidSynthBackend(FluidSynthBackend::Mode::kOffline, kSampleRate);
  auto* tap = new SynthTap(synth);
  SynthBackend::Install(tap);

  // This thread builds the instrument while its loopers already run: it is watched, so
  // simulated time waits for it.
  time->Attach();
  result->origin = system_time();
  synth->SetTimeOrigin(result->origin);
  auto* app = new OrloApp();
  fWindow = app->window;

  time->ThreadStarted();  // the performer's thread, counted before it runs
  std::thread performer([&] {
    Play();
    time->ThreadEnded();
  });
  app->Run();
  const bigtime_t end = system_time();
  time->Detach();
  performer.join();
  delete app;
  std::error_code ignored;
  std::filesystem::remove_all(runtime, ignored);

  if (!synth->WaitUntilLoaded(30'000'000) || !synth->HasSoundFont()) return B_NAME_NOT_FOUND;
  result->soundFont = synth->SoundFontPath();
  const size_t frames = size_t((end - result->origin) * kSampleRate / 1'000'000);
  result->left.assign(frames, 0);
  result->right.assign(frames, 0);
  for (size_t done = 0; done < frames;) {
    const int32 count = int32(std::min<size_t>(4096, frames - done));
    synth->Render(result->left.data() + done, result->right.data() + done, count);
    done += size_t(count);
  }

  // The steps of the runs begin at the note-ons after the press, one per step.
  result->pressed = fPressed - result->origin;
  for (bigtime_t moment : tap->NoteOnMoments()) {
    bigtime_t at = moment - result->origin;
    if (moment > fPressed && (result->stepStarts.empty() || at != result->stepStarts.back())) {
      result->stepStarts.push_back(at);
    }
  }
  return fPictureStatus;
}
