#pragma once
#include <vector>

#include "codes/LinkTrigger.h"
#include "instrument/TPatternState.h"
#include "platform/app/Message.h"

// The instrument's state as its commands change it: the pattern (TPatternState, what a file
// keeps) and what lives only while it runs: the copies its link menus go to and whether a
// run is going. The instrument (TInstrument) keeps the one that plays; views and documents
// keep copies from its notices with the same code, so a copy is what the instrument holds.
class TInstrumentState {
public:
  TPatternState pattern;
  // The copies of Start Trigger, End Trigger and Clock Out (codes/LinkTrigger.h), by
  // process id; 0: off.
  int32 links[kLinkTriggers] = {};
  bool running = false;

  bool operator==(const TInstrumentState& other) const = default;

  // Applies a command of codes/Commands.h. False, with nothing changed, for a message that
  // is no such command or whose row, step or value is out of range (bad input is dropped).
  // `applied` (may be null) is set to the command as applied: its code and its fields alone,
  // of the types codes/Commands.h gives them.
  bool Apply(const BMessage& command, BMessage* applied = nullptr);
  // Applies a notice of the instrument: a command as applied ("ichg"), the whole state
  // ("ista"), the run starting or ending ("runs"), a link dropped ("lnko"). False for any
  // other message.
  bool ApplyNotice(const BMessage& notice);

  // The whole state, as "ista" carries it.
  void AddTo(BMessage* message) const;
  bool ReadFrom(const BMessage& message);
  // A pattern, as "ipat" (and "ista") carries it. Reading refuses a pattern with any value
  // out of range, and leaves `pattern` untouched then.
  static void AddPattern(const TPatternState& pattern, BMessage* message);
  static bool ReadPattern(const BMessage& message, TPatternState* pattern);
  // Whether every value of a pattern is in its range.
  static bool IsValid(const TPatternState& pattern);

  // The commands that give a panel or an output this pattern, one per control (codes/
  // Commands.h), in the order an opened pattern reaches the output and the clock.
  static std::vector<BMessage> Commands(const TPatternState& pattern);
};
