/*
 * Drives running copies of the instrument through text commands and reads their printed lines
 * back. SetUp has to prepare the runtime directory before a copy starts; fCopies then owns each
 * process, and tests hold plain pointers that end with it. The helpers in Lines filter those
 * printed lines, and FallsQuiet counts with them.
 */
#include "tests/multicopy/MulticopyFixture.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "codes/MessageCodes.h"
#include "tests/panel/PanelPoints.h"

void MulticopyFixture::SetUp() {
  char dir[] = "/tmp/orlo-multicopy-XXXXXX";
  // mkdtemp writes the final name over the X's, so dir must be a writable array. On failure
  // fRuntimeDir stays empty and TearDown removes nothing.
  ASSERT_NE(mkdtemp(dir), nullptr);
  fRuntimeDir = dir;
  setenv("XDG_RUNTIME_DIR", dir, 1);
  // The test process speaks to the copies as another copy of the instrument would.
  AppIdentity::Tell(kOrloIdentity);
}

void MulticopyFixture::TearDown() {
  // The copies go before the directory they were started with; the error_code overload keeps a
  // failed removal from throwing.
  fCopies.clear();
  std::error_code ignored;
  if (!fRuntimeDir.empty()) std::filesystem::remove_all(fRuntimeDir, ignored);
}

CopyProcess* MulticopyFixture::StartCopy() {
  auto copy = std::make_unique<CopyProcess>();
  if (!copy->Start(ORLO_MULTICOPY_DRIVER)) return nullptr;
  fCopies.push_back(std::move(copy));
  return fCopies.back().get();
}

std::vector<CopyProcess*> MulticopyFixture::StartCopies(int count) {
  std::vector<CopyProcess*> started;
  // A copy that fails to start leaves a null in its place, so callers check each entry.
  for (int i = 0; i < count; i++) started.push_back(StartCopy());
  return started;
}

std::string MulticopyFixture::At(BPoint where) {
  return std::to_string(int(where.x)) + " " + std::to_string(int(where.y));
}

std::string MulticopyFixture::Link(CopyProcess* from, BPoint menu, CopyProcess* to) {
  return from->Command("choose " + At(menu) + " " + (to ? to->Label() : std::string("off")));
}

void MulticopyFixture::FillRowA(CopyProcess* copy) {
  for (int k = 0; k < 16; k++)
    copy->Command("post output volm CH=1:i16 No.=" + std::to_string(k) +
                  ":i16 data=" + std::to_string(40 + k));
  // The knob's release ends the preview of the last value.
  copy->Command("post output msup");
}

void MulticopyFixture::SetLastStep(CopyProcess* copy, int last) {
  copy->Command("click " + At(PanelPoints::StepLamp(last)));
}

void MulticopyFixture::SetMode(CopyProcess* copy, int mode) {
  copy->Command("post clock slct data=" + std::to_string(mode));
}

void MulticopyFixture::PressStartStop(CopyProcess* copy) {
  copy->Command("click " + At(PanelPoints::kStartStop));
}

bool MulticopyFixture::FallsQuiet(const std::vector<CopyProcess*>& copies, const char* code) {
  // Starts empty, so for a non-empty list the first pass cannot match: true needs two equal sets
  // of counts taken a second apart.
  std::vector<size_t> handled;
  for (int waited = 0; waited <= 60'000; waited += 1000) {
    std::vector<size_t> now;
    for (CopyProcess* copy : copies) now.push_back(Lines::Clock(copy->Lines(), code).size());
    if (now == handled) return true;
    handled = now;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return false;
}

namespace Lines {

std::vector<CopyLine> Clock(const std::vector<CopyLine>& lines, const char* code) {
  std::vector<CopyLine> result;
  for (const CopyLine& line : lines)
    if (line.Is("clock", code)) result.push_back(line);
  return result;
}

std::vector<CopyLine> Notes(const std::vector<CopyLine>& lines) {
  std::vector<CopyLine> result;
  for (const CopyLine& line : lines)
    if (line.Is("note")) result.push_back(line);
  return result;
}

CopyLine LastClock(const std::vector<CopyLine>& lines) {
  for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    if (line->kind == "clock") return *line;
  return CopyLine();
}

// Integer division drops the fraction before the 1 is added: tempo 32 gives 15,000,000 / 680,000 =
// 22, so 23 ticks; tempo 2 gives 187 + 1 = 188.
int32 TicksPerStep(int32 tempo) { return 15'000'000 / ((2 * tempo + 4) * 10'000) + 1; }

}  // namespace Lines
