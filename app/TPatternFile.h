#pragma once
#include <string>

class TPattern;

// Pattern files on the disk. Reading refuses anything that is not a whole pattern of a
// format this copy reads, and leaves the pattern untouched then; writing replaces the file
// as AtomicFileWriter does (atomically, through links to the file they name; a file with
// several names is written in place). Errors are one line naming the file.
class TPatternFile {
public:
  // The name ending of pattern files, offered by the file chooser and added to the path a
  // session manager gives.
  static constexpr const char* kExtension = ".orlo";
  // Larger files are not read: no pattern comes near it.
  static constexpr long kMaxSize = 1 << 20;

  static bool Read(const std::string& path, TPattern* pattern, std::string* error);
  static bool Write(const std::string& path, const TPattern& pattern, std::string* error);
  // The last part of a path, for showing.
  static std::string ShownName(const std::string& path);
};
