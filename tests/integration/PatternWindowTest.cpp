// The file choosers and questions of saving and opening as a musician answers them with
// the keyboard in the real program's window (Xvfb; GTK's chooser where GTK is installed,
// else FLTK's): the first save begins in the working directory, a name typed without its
// ending asks before it replaces that file, and in the questions about unsaved changes
// Return saves and Escape cancels, before another pattern opens and before the window
// closes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/TPattern.h"
#include "app/TPatternFile.h"
#include "harness/Eventually.h"
#include "tests/integration/RealInstrument.h"
#include "tests/panel/PanelPoints.h"

namespace {

bool OnPath(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Row A's step as the file holds it (-1: no note; -2: the file does not read).
int32 SavedStep(const std::string& path, int step) {
  TPattern pattern;
  std::string error;
  if (!TPatternFile::Read(path, &pattern, &error)) return -2;
  return pattern.Step(kRowA, step);
}

// Whether the file comes to hold a note on row A's step (the window saves once the
// dialog has gone), waiting up to 5 s.
bool Saved(const std::string& path, int step) {
  return Eventually([&] { return SavedStep(path, step) >= 0; }, 5000);
}

TEST(PatternWindowTest, ChoosersAndQuestionsAnsweredWithTheKeyboard) {
  if (!XvfbServer::Installed() || !OnPath("xdotool")) GTEST_SKIP() << "no Xvfb or xdotool";
  char made[] = "/tmp/orlo-pattern-window-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string dir = made;
  const std::string tune = dir + "/tune.orlo";
  // The program starts in the folder (its working directory).
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);

  {
    RealInstrument orlo;
    ASSERT_TRUE(orlo.Start(false));
    // A note on a step of row A: its knob turned from the stop (no note) to 0.
    auto change = [&](int step) { orlo.WheelUp(PanelPoints::StepKnob(1, step)); };

    // The first Ctrl+S opens the chooser in the working directory: a name and Return save.
    // (The chooser dismissed first shows the window taking input.)
    orlo.Keys("ctrl+s");
    ASSERT_TRUE(orlo.AnswerDialog("Save Pattern", "Escape")) << "no chooser";
    change(0);
    orlo.Keys("ctrl+s");
    ASSERT_TRUE(orlo.AnswerDialog("Save Pattern", "t u n e Return")) << "the chooser stayed";
    ASSERT_TRUE(Saved(tune, 0));

    // Saved under that name again, without its ending: asked before the file is replaced;
    // Escape goes back to the chooser, and the file stays as it was.
    change(1);
    orlo.Keys("ctrl+shift+s");
    // The chooser offers the file's name: all of it is typed over.
    ASSERT_TRUE(orlo.AnswerDialog("Save Pattern", "ctrl+a t u n e Return")) << "the chooser stayed";
    ASSERT_TRUE(orlo.AnswerDialog("orlo", "Escape")) << "no question before replacing";
    ASSERT_TRUE(orlo.AnswerDialog("Save Pattern", "Escape"));

    // Ctrl+O asks first: Escape opens nothing and keeps the change; Return saves it and
    // then asks which pattern to open (dismissed here).
    orlo.Keys("ctrl+o");
    ASSERT_TRUE(orlo.AnswerDialog("orlo", "Escape")) << "no question before opening";
    // The window has handled everything before this question: the file is as it was.
    EXPECT_EQ(SavedStep(tune, 1), -1);
    orlo.Keys("ctrl+o");
    ASSERT_TRUE(orlo.AnswerDialog("orlo", "Return")) << "no question before opening";
    ASSERT_TRUE(orlo.AnswerDialog("Open Pattern", "Escape")) << "no chooser after saving";
    EXPECT_TRUE(Saved(tune, 1)) << "Return did not save the change";

    // Closing asks: Escape keeps the window open, Return saves and closes.
    change(2);
    orlo.RequestClose();
    ASSERT_TRUE(orlo.AnswerDialog("orlo", "Escape")) << "no question before closing";
    EXPECT_EQ(orlo.Wait(1), -1) << "the window closed on Escape";
    EXPECT_EQ(SavedStep(tune, 2), -1);
    orlo.RequestClose();
    ASSERT_TRUE(orlo.AnswerDialog("orlo", "Return")) << "no question before closing";
    EXPECT_EQ(orlo.Wait(20), 0);
    EXPECT_TRUE(Saved(tune, 2)) << "Return did not save the change";
  }
  std::filesystem::current_path(before);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
