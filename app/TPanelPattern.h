#pragma once
#include <string>

#include "app/TPattern.h"

class OrloView;

// The pattern a panel shows, and setting a panel to a pattern. Both run on the window's
// thread, which owns the controls.
//
// Setting goes through the controls themselves: each knob is set as the panel sets its
// starting values (it sends its message to the clock or the output), each menu item is
// marked and invoked as a choice of it is, and the last step is marked as a click on its
// lamp marks it. So what the output and the clock hold is what the controls show.
class TPanelPattern {
public:
  // `connection` is the Midi Connection chosen last (the menu lists inputs afresh).
  static TPattern Read(const OrloView* panel, const std::string& connection);
  static void Apply(OrloView* panel, const TPattern& pattern);
};
