#pragma once
#include "platform/kernel/OS.h"

// What a control knob (Ctrl A for row A, Ctrl B for row B) does to its row, as the role
// menus send it (int16 "data" of "ctrl").
enum ControlRole : int16 {
  kRoleUnset = 0,      // row C, which has no control knob
  kRoleVelocity = 1,   // the knob sets the velocity of the row's notes
  kRolePitchBend = 2,  // the knob bends the row's pitch (the role a knob starts in)
  kRoleNone = 3,       // the knob does nothing
};
