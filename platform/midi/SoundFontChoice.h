#pragma once
#include <string>
#include <vector>

typedef struct _fluid_synth_t fluid_synth_t;

// Which soundfont the built-in synthesizer plays: the first of a list that FluidSynth loads.
// A path with nothing there is passed over in silence (the default list names every General
// MIDI set the system may have); a file that is there but cannot be played (empty, not a
// SoundFont, damaged, a directory) is named in the one line the choice reports, with what is
// wrong with it and what plays instead.
class SoundFontChoice {
public:
  // The system's General MIDI sets, the preferred first.
  static std::vector<std::string> Defaults();

  // Loads the first of `candidates` that FluidSynth reads into `synth` (none when it is
  // null). Takes as long as reading the soundfont's headers does.
  SoundFontChoice(fluid_synth_t* synth, const std::vector<std::string>& candidates);

  // The soundfont loaded, or "" for none.
  const std::string& Path() const { return fPath; }
  // What to say in one line (without the program's name), or "" when the first soundfont
  // there was loaded.
  const std::string& Report() const { return fReport; }

private:
  std::string fPath;
  std::string fReport;
};
