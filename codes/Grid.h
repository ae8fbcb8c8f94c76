#pragma once
#include "platform/kernel/OS.h"

// The pattern's shape. Rows are numbered 1 (A), 2 (B), 3 (C) everywhere: in messages (the
// "CH" field), in the instrument's state, in the row menus and in the order a pattern file
// lists them; a row's synthesizer and MIDI channel is its number. Steps are numbered 0 to 15
// in messages and in the state (a pattern file counts its last step from 1).
constexpr int16 kRowA = 1;
constexpr int16 kRowB = 2;
constexpr int16 kRowC = 3;
constexpr int kRows = 3;
constexpr int kSteps = 16;
constexpr int32 kLastStep = kSteps - 1;

constexpr bool IsRow(int row) { return row >= kRowA && row <= kRowC; }
constexpr bool IsStep(int step) { return step >= 0 && step < kSteps; }
// Rows A and B have a control knob (Ctrl A, Ctrl B); row C has none.
constexpr bool HasControl(int row) { return row == kRowA || row == kRowB; }
constexpr int kControlRows = 2;

// "A", "B", "C": a row's name on the panel and in pattern files ("" for no row).
constexpr const char* RowName(int row) {
  return row == kRowA ? "A" : row == kRowB ? "B" : row == kRowC ? "C" : "";
}
// "Ctrl A", "Ctrl B": the control knob of a row, as its menu and pattern files name it.
constexpr const char* ControlName(int row) {
  return row == kRowA ? "Ctrl A" : row == kRowB ? "Ctrl B" : "";
}

// The knobs' range: -1 (the counter-clockwise stop; a step with no note) to 127.
constexpr int32 kKnobLow = -1;
constexpr int32 kKnobHigh = 127;
constexpr bool IsKnobValue(int64 value) { return value >= kKnobLow && value <= kKnobHigh; }
