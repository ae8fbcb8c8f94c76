#pragma once
#include <string>

// The program's command line: `orlo [OPTION]... [FILE]`.
//
// --help and --version print to stdout; an unknown option, a missing argument, more than
// one FILE or a FILE that does not exist prints one line and the usage to stderr; a FILE
// that is not a pattern this copy reads prints one line. Options are a table in
// TCommandLine.cpp: a new one is a row there, a case in Parse and a line of Usage().
class TCommandLine {
public:
  // The exit status of a command line that was refused.
  static constexpr int kUsageStatus = 2;

  // False when the program is to end at once with *status (0 after --help or --version).
  bool Parse(int argc, char** argv, int* status);

  // The pattern to open at start, checked readable as a pattern ("" when none).
  const std::string& PatternPath() const { return fPatternPath; }

  static std::string Usage();
  static std::string Version();

private:
  std::string fPatternPath;
};
