#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/interface/Point.h"
#include "harness/CopyProcess.h"

// Starts copies of the instrument for one test in a private directory of running copies
// (XDG_RUNTIME_DIR, which the copies inherit), so that copies of other tests are not seen,
// and ends them all afterwards.
class MulticopyFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Starts `count` more copies; null when one did not start.
  CopyProcess* StartCopy();
  std::vector<CopyProcess*> StartCopies(int count);

  // Links through the "Trigger Out" menus, as a musician does: `menu` is one of the link
  // menu points of PanelPoints; `to` null chooses "off". Returns the driver's answer
  // ("menu <label>|<label>...").
  static std::string Link(CopyProcess* from, BPoint menu, CopyProcess* to);
  // "<x> <y>" for the driver's commands.
  static std::string At(BPoint where);

  // Gives every step of row A a note: step k sounds key 40 + k, so a note names its step.
  static void FillRowA(CopyProcess* copy);
  // Makes `last` the last step of each run (clicks its lamp).
  static void SetLastStep(CopyProcess* copy, int last);
  // Sets the play mode as the selector does: 0 Step, 1 Single, 2 Repeat.
  static void SetMode(CopyProcess* copy, int mode);
  static void PressStartStop(CopyProcess* copy);
  // Waits until none of `copies` has handled a message with this code in its clock for a
  // second: true, or false when they are still at it after a minute (a loop that goes on).
  static bool FallsQuiet(const std::vector<CopyProcess*>& copies, const char* code);

  std::string fRuntimeDir;
  std::vector<std::unique_ptr<CopyProcess>> fCopies;
};

// What the lines of a copy say.
namespace Lines {
// The clock lines with this code, from `lines`.
std::vector<CopyLine> Clock(const std::vector<CopyLine>& lines, const char* code);
std::vector<CopyLine> Notes(const std::vector<CopyLine>& lines);
// The last clock line (any code), or an empty line.
CopyLine LastClock(const std::vector<CopyLine>& lines);
// Ticks per step at this tempo, as the clock counts them (lasttick + 1).
int32 TicksPerStep(int32 tempo);
}  // namespace Lines
