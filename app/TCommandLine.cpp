/*
 * Turns the program's arguments into either an exit status or the path of one pattern to open.
 * Parse lets getopt_long consume the options, then looks at the operands left at optind; the first
 * problem ends it. A FILE is read in full here only as a check: the parsed pattern is dropped and
 * just its path is kept.
 */
#include "app/TCommandLine.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/OrloApp.h"
#include "app/TPattern.h"
#include "app/TPatternFile.h"
#include "platform/kernel/PrintableText.h"

namespace {

const option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// The leading colon makes getopt_long return ':' for a missing argument, apart from the '?' of an
// unknown option. The letters must match the last column of kOptions, because one case in Parse
// serves both forms.
const char* const kShortOptions = ":hV";

int Refuse(const std::string& line) {
  std::fprintf(stderr, "orlo: %s\n%s", line.c_str(), TCommandLine::Usage().c_str());
  return TCommandLine::kUsageStatus;
}

}  // namespace

std::string TCommandLine::Usage() {
  return "Usage: orlo [OPTION]... [FILE]\n"
         "A sixteen-step, three-row MIDI step sequencer. FILE is a pattern (.orlo) to open.\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "\n"
         "Keys: Ctrl+S save, Ctrl+Shift+S save as, Ctrl+O open. Under a session manager\n"
         "(NSM_URL set) the session names the file. See orlo(1).\n";
}

std::string TCommandLine::Version() {
  char text[64];
  std::snprintf(text, sizeof text, "orlo %d.%d.%d\n", int(OrloApp::kVersionMajor),
                int(OrloApp::kVersionMiddle), int(OrloApp::kVersionMinor));
  return std::string(text) +
         "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

bool TCommandLine::Parse(int argc, char** argv, int* status) {
  // With opterr at 0 getopt_long prints nothing itself, so a bad option is reported once, by
  // Refuse. Setting optind restarts the scan even if an earlier call moved it.
  opterr = 0;
  optind = 1;
  int option;
  while ((option = getopt_long(argc, argv, kShortOptions, kOptions, nullptr)) != -1) {
    switch (option) {
      case 'h':
        std::fputs(Usage().c_str(), stdout);
        *status = 0;
        return false;
      case 'V':
        std::fputs(Version().c_str(), stdout);
        *status = 0;
        return false;
      case ':':
        *status = Refuse("option " + PrintableText::Of(argv[optind - 1]) + " needs an argument");
        return false;
      default: {
        // A long option is named by its own text (up to any "=value"): getopt_long also sets
        // optopt for a known long option given a value it does not take.
        const std::string word = argv[optind - 1];
        if (word.compare(0, 2, "--") == 0) {
          // "--help=now" gives the name "--help", which is in the table, so the refusal says it
          // takes no argument; "--colour=red" gives "--colour", which is unknown. Without '=' the
          // whole word is the name.
          const size_t equals = word.find('=');
          const std::string name = word.substr(0, equals);
        const std::string shown = PrintableText::Of(name);
          bool known = false;
          for (const struct option* o = kOptions; o->name != nullptr; ++o)
            known = known || name == std::string("--") + o->name;
          *status = Refuse(known && equals != std::string::npos
                               ? "option " + shown + " takes no argument"
                               : "unknown option " + shown);
        } else {
          *status = Refuse("unknown option -" + PrintableText::Of(std::string(1, char(optopt))));
        }
        return false;
      }
    }
  }
  if (argc - optind > 1) {
    *status = Refuse("one FILE at most");
    return false;
  }
  if (optind < argc) {
    const std::string path = argv[optind];
    struct stat info;
    // Other stat failures fall through to Read, whose own error line is then printed without the
    // usage.
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
      *status = Refuse("no such file: " + PrintableText::Of(path));
      return false;
    }
    TPattern pattern;
    std::string error;
    if (!TPatternFile::Read(path, &pattern, &error)) {
      std::fprintf(stderr, "orlo: %s\n", error.c_str());
      *status = kUsageStatus;
      return false;
    }
    // Reached only after a successful read, so a refused FILE leaves fPatternPath as it was.
    fPatternPath = path;
  }
  return true;
}
