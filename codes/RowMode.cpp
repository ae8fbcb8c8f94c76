/*
 * Translates between the number of a row's mode and the label that menus and pattern files use for
 * it. Two constant tables hold the pairs: the General MIDI names, where the position is the
 * program number, and a short list for the other codes. Lookups in both directions read the same
 * tables and apply the same row C restriction, so a label obtained for a row leads back to the
 * same mode on that row. The returned labels are string constants, which callers must not free.
 */
#include "codes/RowMode.h"

#include <cstring>

#include "codes/Grid.h"

namespace {

// General MIDI programs in program order.
const char* const kProgramNames[kPrograms] = {
    "B_ACOUSTIC_GRAND", "B_BRIGHT_GRAND", "B_ELECTRIC_GRAND", "B_HONKY_TONK",
    "B_ELECTRIC_PIANO_1", "B_ELECTRIC_PIANO_2", "B_HARPSICHORD", "B_CLAVICHORD",
    "B_CELESTA", "B_GLOCKENSPIEL", "B_MUSIC_BOX", "B_VIBRAPHONE",
    "B_MARIMBA", "B_XYLOPHONE", "B_TUBULAR_BELLS", "B_DULCIMER",
    "B_DRAWBAR_ORGAN", "B_PERCUSSIVE_ORGAN", "B_ROCK_ORGAN", "B_CHURCH_ORGAN",
    "B_REED_ORGAN", "B_ACCORDION", "B_HARMONICA", "B_TANGO_ACCORDION",
    "B_ACOUSTIC_GUITAR_NYLON", "B_ACOUSTIC_GUITAR_STEEL", "B_ELECTRIC_GUITAR_JAZZ",
    "B_ELECTRIC_GUITAR_CLEAN", "B_ELECTRIC_GUITAR_MUTED", "B_OVERDRIVEN_GUITAR",
    "B_DISTORTION_GUITAR", "B_GUITAR_HARMONICS", "B_ACOUSTIC_BASS", "B_ELECTRIC_BASS_FINGER",
    "B_ELECTRIC_BASS_PICK", "B_FRETLESS_BASS", "B_SLAP_BASS_1", "B_SLAP_BASS_2",
    "B_SYNTH_BASS_1", "B_SYNTH_BASS_2", "B_VIOLIN", "B_VIOLA",
    "B_CELLO", "B_CONTRABASS", "B_TREMOLO_STRINGS", "B_PIZZICATO_STRINGS",
    "B_ORCHESTRAL_STRINGS", "B_TIMPANI", "B_STRING_ENSEMBLE_1", "B_STRING_ENSEMBLE_2",
    "B_SYNTH_STRINGS_1", "B_SYNTH_STRINGS_2", "B_VOICE_AAH", "B_VOICE_OOH",
    "B_SYNTH_VOICE", "B_ORCHESTRA_HIT", "B_TRUMPET", "B_TROMBONE",
    "B_TUBA", "B_MUTED_TRUMPET", "B_FRENCH_HORN", "B_BRASS_SECTION",
    "B_SYNTH_BRASS_1", "B_SYNTH_BRASS_2", "B_SOPRANO_SAX", "B_ALTO_SAX",
    "B_TENOR_SAX", "B_BARITONE_SAX", "B_OBOE", "B_ENGLISH_HORN",
    "B_BASSOON", "B_CLARINET", "B_PICCOLO", "B_FLUTE",
    "B_RECORDER", "B_PAN_FLUTE", "B_BLOWN_BOTTLE", "B_SHAKUHACHI",
    "B_WHISTLE", "B_OCARINA", "B_SQUARE_WAVE", "B_SAWTOOTH_WAVE",
    "B_CALLIOPE", "B_CHIFF", "B_CHARANG", "B_VOICE",
    "B_FIFTHS", "B_BASS_LEAD", "B_NEW_AGE", "B_WARM",
    "B_POLYSYNTH", "B_CHOIR", "B_BOWED", "B_METALLIC",
    "B_HALO", "B_SWEEP", "B_FX_1", "B_FX_2",
    "B_FX_3", "B_FX_4", "B_FX_5", "B_FX_6",
    "B_FX_7", "B_FX_8", "B_SITAR", "B_BANJO",
    "B_SHAMISEN", "B_KOTO", "B_KALIMBA", "B_BAGPIPE",
    "B_FIDDLE", "B_SHANAI", "B_TINKLE_BELL", "B_AGOGO",
    "B_STEEL_DRUMS", "B_WOODBLOCK", "B_TAIKO_DRUMS", "B_MELODIC_TOM",
    "B_SYNTH_DRUM", "B_REVERSE_CYMBAL", "B_FRET_NOISE", "B_BREATH_NOISE",
    "B_SEASHORE", "B_BIRD_TWEET", "B_TELEPHONE", "B_HELICOPTER",
    "B_APPLAUSE", "B_GUNSHOT",
};

struct NamedMode {
  const char* label;
  int16 mode;
  // When true, both lookups pass over the entry for rows A and B, as if their menus had no such
  // item.
  bool rowCOnly;
};

const NamedMode kNamedModes[] = {
    {"off", kModeOff, false},
    {"midiout", kModeMidiOut, false},
    {"Velosity of A", kModeVelocityA, true},
    {"Velosity of B", kModeVelocityB, true},
    {"Velosity of A,B", kModeVelocityAB, true},
    {"Clock", kModeClock, true},
    {"Percussion", kModePercussion, false},
};

}  // namespace

const char* ProgramName(int program) {
  // The number indexes the table directly, so both ends are checked first; the result here is
  // never null.
  if (program < 0 || program >= kPrograms) return "";
  return kProgramNames[program];
}

const char* RowModeLabel(int row, int32 mode) {
  if (!IsRow(row)) return nullptr;
  // kModeOff is 128, equal to kPrograms, so it fails this test and is found as "off" in the table
  // below, as are the negative codes.
  if (mode >= 0 && mode < kPrograms) return kProgramNames[mode];
  for (const NamedMode& named : kNamedModes)
    if (named.mode == mode && (row == kRowC || !named.rowCOnly)) return named.label;
  return nullptr;
}

// Matches the exact spelling, case included, so changing a label in the tables makes pattern files
// that hold the old one unreadable here. On false, *mode keeps its earlier value.
bool RowModeOfLabel(int row, const char* label, int16* mode) {
  if (label == nullptr || !IsRow(row)) return false;
  for (int16 program = 0; program < kPrograms; program++) {
    if (std::strcmp(kProgramNames[program], label) == 0) {
      *mode = program;
      return true;
    }
  }
  for (const NamedMode& named : kNamedModes) {
    // "Clock" gives -7 for row C, but for row A the search runs on to the end and fails.
    if (std::strcmp(named.label, label) == 0 && (row == kRowC || !named.rowCOnly)) {
      *mode = named.mode;
      return true;
    }
  }
  return false;
}
