#pragma once
#include "codes/Labels.h"
#include "platform/kernel/OS.h"

// What a control knob (Ctrl A for row A, Ctrl B for row B) does to its row, as the role
// menus send it (int16 "data" of "ctrl").
enum ControlRole : int16 {
  kRoleUnset = 0,      // row C, which has no control knob
  kRoleVelocity = 1,   // the knob sets the velocity of the row's notes
  kRolePitchBend = 2,  // the knob bends the row's pitch (the role a knob starts in)
  kRoleNone = 3,       // the knob does nothing
};

constexpr int16 kFirstRole = kRoleVelocity;
constexpr int16 kLastRole = kRoleNone;
constexpr bool IsControlRole(int64 role) { return role >= kFirstRole && role <= kLastRole; }

// The roles' labels, as the role menus show them and pattern files name them (roles 1 to 3).
constexpr const char* kControlRoleLabels[] = {"Velosity", "Pitchbend", "None"};
// The label of a role, or null for a code that is none.
constexpr const char* ControlRoleLabel(int64 role) {
  return LabelAt(kControlRoleLabels, role - kFirstRole);
}
// The role of a label, or kRoleUnset.
inline int16 ControlRoleOfLabel(const char* label) {
  const int32 index = IndexOfLabel(kControlRoleLabels, label);
  return index < 0 ? int16(kRoleUnset) : int16(kFirstRole + index);
}
