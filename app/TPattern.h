#pragma once
#include <string>

#include "instrument/TPatternState.h"
#include "platform/kernel/OS.h"

// A pattern file's content: the instrument's pattern state (TPatternState) and its text.
// Links to other running copies are not part of it: they name process ids, which do not
// outlive the copies.
//
// The file is JSON text of format version kFormatVersion; README.md and orlo.1 describe its
// fields. Menus are stored by their item labels (codes/), knobs by their values; steps are
// counted from 1 in the file. A field another version adds is ignored; a missing field, a
// value out of range, another format or a newer version refuses the whole file. Settings
// added to the Midi Connection box later belong in its "midi_connection" object.
class TPattern : public TPatternState {
public:
  static constexpr int32 kFormatVersion = 1;
  static constexpr const char* kFormatName = "orlo pattern";

  // The instrument as it starts.
  TPattern() = default;
  explicit TPattern(const TPatternState& state) : TPatternState(state) {}

  bool operator==(const TPattern& other) const = default;

  // The file's text: indented JSON ending with a newline.
  std::string ToText() const;
  // Reads a file's text; on failure leaves `pattern` as it was and sets `error` to one
  // line saying what is wrong.
  static bool FromText(const std::string& text, TPattern* pattern, std::string* error);
};
