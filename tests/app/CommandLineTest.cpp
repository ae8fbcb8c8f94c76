// The program's command line, run as a musician runs it (without a display, so that nothing
// opens a window): what goes to stdout and stderr, and the exit status.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/TPattern.h"

namespace {

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Outcome {
  // The program's exit status, or -1 when the command did not exit normally.
  int status;
  std::string out;
  std::string err;
};

// The arguments go into a shell command unquoted, so the shell splits them: "a.orlo b.orlo"
// arrives as two arguments. Each run overwrites "out" and "err" in `dir`, so one directory serves
// run after run, but not two at once.
Outcome RunOrlo(const std::string& dir, const std::string& arguments) {
  const std::string out = dir + "/out", err = dir + "/err";
  // The variables are removed for the child alone; the test's own environment stays as it was.
  const std::string command = "env -u DISPLAY -u NSM_URL " + std::string(ORLO_BINARY) + " " +
                              arguments + " >" + out + " 2>" + err;
  int status = std::system(command.c_str());
  // system() returns a wait status, from which the exit code must be extracted. The files are read
  // only now, when the command has ended and its output is complete.
  return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
}

size_t Lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

TEST(CommandLineTest, HelpVersionAndRefusals) {
  // A writable array, because mkdtemp puts the final name in place of the X's.
  char dirName[] = "/tmp/orlo-cli-test-XXXXXX";
  ASSERT_NE(mkdtemp(dirName), nullptr);
  const std::string dir = dirName;
  { std::ofstream(dir + "/good.orlo") << TPattern().ToText(); }
  { std::ofstream(dir + "/bad.orlo") << "{\"format\": \"orlo pattern\", \"version\": 7}"; }

  struct Case {
    const char* arguments;
    int status;
    const char* out;        // what stdout starts with ("" nothing)
    const char* errFirst;   // the first line of stderr ("" nothing)
    bool usageOnStderr;
  } cases[] = {
      {"--help", 0, "Usage: orlo [OPTION]... [FILE]\n", "", false},
      {"-h", 0, "Usage: orlo [OPTION]... [FILE]\n", "", false},
      {"--version", 0, "orlo 0.3.5\n", "", false},
      {"-V", 0, "orlo 0.3.5\n", "", false},
      {"--bogus", 2, "", "orlo: unknown option --bogus\n", true},
      {"--bogus=1", 2, "", "orlo: unknown option --bogus\n", true},
      {"--help=x", 2, "", "orlo: option --help takes no argument\n", true},
      {"--version=3", 2, "", "orlo: option --version takes no argument\n", true},
      {"-q", 2, "", "orlo: unknown option -q\n", true},
      {"/nonexistent/tune.orlo", 2, "", "orlo: no such file: /nonexistent/tune.orlo\n", true},
      {"a.orlo b.orlo", 2, "", "orlo: one FILE at most\n", true},
      {"BAD", 2, "", "orlo: cannot open BAD: made by a newer orlo (format version 7", false},
      // A good file passes; the missing display ends the program then.
      {"GOOD", 2, "", "orlo: cannot open the X display (DISPLAY is not set)", false},
  };
  for (const Case& c : cases) {
    std::string arguments = c.arguments;
    std::string errFirst = c.errFirst;
    // The directory's name is known only at run time, so the table holds placeholders: "BAD"
    // becomes dir + "/bad.orlo" both in the arguments and in the message expected to quote them.
    for (auto* text : {&arguments, &errFirst}) {
      for (auto [name, file] : {std::pair{"BAD", "/bad.orlo"}, std::pair{"GOOD", "/good.orlo"}}) {
        size_t at = text->find(name);
        if (at != std::string::npos) text->replace(at, std::strlen(name), dir + file);
      }
    }
    SCOPED_TRACE(arguments);
    const Outcome run = RunOrlo(dir, arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.substr(0, std::strlen(c.out)), c.out);
    // An empty prefix matches any output, so silence needs its own check.
    if (c.out[0] == '\0') {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(run.err.substr(0, errFirst.size()), errFirst);
    if (errFirst.empty()) {
      EXPECT_EQ(run.err, "");
    }
    if (c.usageOnStderr) {
      // The leading newline makes the usage start on a later line than the error.
      EXPECT_NE(run.err.find("\nUsage: orlo [OPTION]... [FILE]\n"), std::string::npos);
    } else if (!errFirst.empty()) {
      EXPECT_EQ(Lines(run.err), 1u) << run.err;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
