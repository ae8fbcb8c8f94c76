// orlo-demo: hear and see the instrument without a screen. Writes orlo-demo.wav (the
// whole performance) and orlo-panel.png (the panel mid-run) into the given directory, or
// the current one.
#include <cstdio>
#include <string>

#include "demo/DemoPerformer.h"
#include "demo/WavWriter.h"
#include "panel/TReadoutText.h"

int main(int argc, char** argv) {
  // The slash is added here, so "out" gives "out/orlo-demo.wav"; without an argument the prefix
  // stays empty and both paths are relative to the current directory.
  std::string directory = argc > 1 ? std::string(argv[1]) + "/" : "";
  const std::string sound = directory + "orlo-demo.wav";
  const std::string picture = directory + "orlo-panel.png";

  DemoPerformer performer;
  DemoPerformer::Result result;
  // Perform gets the picture's path and hands the sound back in result, so only the WAV is left to
  // write below.
  status_t status = performer.Perform(picture, &result);
  if (status == B_NAME_NOT_FOUND) {
    fprintf(stderr, "orlo-demo: no General MIDI soundfont found (install timgm6mb-soundfont)\n");
    return 1;
  }
  if (status != B_OK) {
    fprintf(stderr, "orlo-demo: could not save %s\n", picture.c_str());
    return 1;
  }
  if (WavWriter::Write(sound, result.left, result.right, DemoPerformer::kSampleRate) != B_OK) {
    fprintf(stderr, "orlo-demo: could not write %s\n", sound.c_str());
    return 1;
  }
  // The left channel's length counts frames, not samples of both channels, so dividing by the rate
  // gives seconds; the cast keeps the fraction that %.1f prints.
  const double seconds = double(result.left.size()) / DemoPerformer::kSampleRate;
  printf("%s: %.1f s of the built-in synthesizer (%s): knobs previewed while stopped, then %d "
         "runs in Repeat at %s, melody on A, bass on B, percussion on C\n",
         sound.c_str(), seconds, result.soundFont.c_str(), DemoPerformer::kRuns,
         TReadoutText::Tempo(DemoPerformer::kTempo).c_str());
  // kPictureStep counts from zero, while the printed step counts from one.
  printf("%s: the panel mid-run, the lamp of step %d lit\n", picture.c_str(),
         DemoPerformer::kPictureStep + 1);
  return 0;
}
