#pragma once
#include <sys/types.h>

#include "platform/storage/StorageDefs.h"

// A file opened for reading.
class BFile {
public:
  BFile();
  BFile(const char* path, uint32 openMode);
  BFile(const entry_ref* ref, uint32 openMode);
  ~BFile();
  BFile(const BFile&) = delete;
  BFile& operator=(const BFile&) = delete;

  status_t SetTo(const char* path, uint32 openMode);
  // B_OK when the file is open.
  status_t InitCheck() const { return fStatus; }

  // Reads up to `size` bytes at `position`; returns the count read, or a negative error.
  ssize_t ReadAt(off_t position, void* buffer, size_t size) const;
  // Reads exactly `size` bytes at `position`, or fails with B_ERROR.
  status_t ReadExactlyAt(off_t position, void* buffer, size_t size) const;
  status_t GetSize(off_t* size) const;

private:
  void Close();

  int fFd = -1;
  status_t fStatus = B_ERROR;
};
