#pragma once
#include "platform/interface/Point.h"

// Where a musician clicks on the panel, in window coordinates.
namespace PanelPoints {

constexpr BPoint kStartStop(22, 32);
constexpr BPoint kStepButton(22, 82);

// A point inside step lamp k.
constexpr BPoint StepLamp(int k) { return BPoint(149 + 31 * k, 15); }

// Knob centres; a press at an offset from the centre turns the knob to that angle.
constexpr BPoint StepKnob(int row, int k) { return BPoint(150 + 31 * k, 50 + 35 * (row - 1)); }
constexpr BPoint kTempoKnob(75, 35);
constexpr BPoint kSelector(75, 85);

// Points on the menu fields, right of their dividers.
constexpr BPoint RowMenu(int row) { return BPoint(60, 183 + 22 * (row - 1)); }
constexpr BPoint kMidiOutMenu(270, 183);
constexpr BPoint kSyncMenu(270, 205);
constexpr BPoint kCtrlAMenu(430, 183);
constexpr BPoint kCtrlBMenu(430, 205);
constexpr BPoint kReverbMenu(430, 227);
constexpr BPoint kStartTriggerMenu(570, 183);
constexpr BPoint kEndTriggerMenu(570, 205);
constexpr BPoint kClockOutMenu(570, 227);

}  // namespace PanelPoints
