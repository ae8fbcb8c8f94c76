#pragma once
#include <string>

#include "platform/kernel/OS.h"

// Everything a musician sets on the panel, as a pattern file holds it: the step knobs, the
// tempo, duty and control knobs, the play mode, the last step, the row, role and reverb
// menus and the Midi Connection by port name. Links to other running copies are not part
// of it: they name process ids, which do not outlive the copies.
//
// The file is JSON text of format version kFormatVersion; README.md and orlo.1 describe its
// fields. Menus are stored by their item labels, knobs by their values; steps are counted
// from 1 in the file. A field another version adds is ignored; a missing field, a value out
// of range, another format or a newer version refuses the whole file.
class TPattern {
public:
  static constexpr int32 kFormatVersion = 1;
  static constexpr const char* kFormatName = "orlo pattern";
  static constexpr int kRows = 3;
  static constexpr int kSteps = 16;
  static constexpr int kControls = 2;
  static constexpr int32 kKnobLow = -1;
  static constexpr int32 kKnobHigh = 127;

  // The panel as it starts.
  TPattern();

  bool operator==(const TPattern& other) const = default;

  // The file's text: indented JSON ending with a newline.
  std::string ToText() const;
  // Reads a file's text; on failure leaves `pattern` as it was and sets `error` to one
  // line saying what is wrong.
  static bool FromText(const std::string& text, TPattern* pattern, std::string* error);

  int32 steps[kRows][kSteps];         // -1..127, rows A, B, C
  int32 rowMode[kRows];               // the row menus' mode codes (TOutputMenuField)
  int32 tempo;                        // -1..127
  int32 duty;                         // -1..127
  int32 playMode;                     // 0 Step, 1 Single, 2 Repeat
  int32 lastStep;                     // 0..15
  int32 controlValue[kControls];      // -1..127, Ctrl A and Ctrl B
  int32 controlRole[kControls];       // 1..3 (OrloView::kControlRoleLabels)
  int32 reverb;                       // 1..6 (OrloView::kReverbLabels)
  std::string midiConnection;         // "none" or the name of a MIDI input
  int32 sync;                         // 0..3, the Sync menu (OrloView::kSyncLabels); a file
                                      // without it means "off"
  // Settings added to the Midi Connection box later belong here too, with their fields in
  // the "midi_connection" object of the file.
};
