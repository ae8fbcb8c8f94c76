#pragma once
#include <string>

#include "platform/kernel/OS.h"

// Replaces a file's contents so that, whatever happens meanwhile (a crash, a kill, a full
// disk), the path holds either the old contents whole or the new ones whole: the new text
// goes to a temporary file in the same directory, which is flushed to the disk and then
// renamed over the path; the directory is flushed last, so the rename itself survives.
// A new file gets the mode a plain creation would (0666 less the umask, which is read
// without changing it; 0600 where /proc does not show it); an existing one keeps its mode,
// owner and group.
//
// A path that is a symbolic link replaces the file the link names, beside it, and the link
// stays. Two kinds of file are written in place instead, since a rename would change what
// their users see: one with several names (hard links), which would otherwise keep the old
// contents under its other names, and one whose owner or group the new file cannot take
// (another user's file that this one may write). Such a write is not atomic: the old
// contents are kept in "<name>~" until the new ones are on the disk, and stay there when
// the write fails part way (the error says so).
class AtomicFileWriter {
public:
  // The temporary file's name starts with this, after a dot (".<name>.tmp-XXXXXX").
  static constexpr const char* kTemporaryTag = ".tmp-";
  // The copy of the old contents kept while a file is written in place is named after it
  // with this added.
  static constexpr const char* kBackupTag = "~";

  // B_OK, or an error with `error` set to one line (without the path).
  static status_t Write(const std::string& path, const std::string& contents,
                        std::string* error = nullptr);
};
