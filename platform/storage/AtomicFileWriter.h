#pragma once
#include <string>

#include "platform/kernel/OS.h"

// Replaces a file's contents so that, whatever happens meanwhile (a crash, a kill, a full
// disk), the path holds either the old contents whole or the new ones whole: the new text
// goes to a temporary file in the same directory, which is flushed to the disk and then
// renamed over the path; the directory is flushed last, so the rename itself survives.
// A new file gets the mode a plain creation would (0666 less the umask, which is read
// without changing it; 0600 where /proc does not show it); an existing one keeps its mode.
class AtomicFileWriter {
public:
  // The temporary file's name starts with this, after a dot (".<name>.tmp-XXXXXX").
  static constexpr const char* kTemporaryTag = ".tmp-";

  // B_OK, or an error with `error` set to one line (without the path).
  static status_t Write(const std::string& path, const std::string& contents,
                        std::string* error = nullptr);
};
