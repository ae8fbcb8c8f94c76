/*
 * Wraps one read-only descriptor that the object owns and closes. SetTo replaces it, and the reads
 * are positioned with pread, so they share no file offset and need no order among themselves.
 */
#include "platform/storage/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

BFile::BFile() = default;

BFile::BFile(const char* path, uint32 openMode) { SetTo(path, openMode); }

BFile::BFile(const entry_ref* ref, uint32 openMode) {
  SetTo(ref != nullptr ? ref->path : nullptr, openMode);
}

BFile::~BFile() { Close(); }

void BFile::Close() {
  if (fFd >= 0) close(fFd);
  fFd = -1;
  fStatus = B_ERROR;
}

status_t BFile::SetTo(const char* path, uint32 openMode) {
  // The old file is closed first, so a failed SetTo leaves no file open.
  Close();
  if (path == nullptr || path[0] == '\0' || openMode != B_READ_ONLY) {
    fStatus = B_BAD_VALUE;
    return fStatus;
  }
  fFd = open(path, O_RDONLY | O_CLOEXEC);
  // Whatever made open fail, the status is B_NAME_NOT_FOUND.
  fStatus = fFd >= 0 ? status_t(B_OK) : status_t(B_NAME_NOT_FOUND);
  return fStatus;
}

ssize_t BFile::ReadAt(off_t position, void* buffer, size_t size) const {
  if (fFd < 0) return B_ERROR;
  if (position < 0 || buffer == nullptr) return B_BAD_VALUE;
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fFd, static_cast<char*>(buffer) + done, size - done, position + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    // Bytes read before an error are returned as a short count; the error shows only when nothing
    // was read.
    if (n < 0) return done > 0 ? ssize_t(done) : ssize_t(B_ERROR);
    if (n == 0) break;
    done += size_t(n);
  }
  return ssize_t(done);
}

status_t BFile::ReadExactlyAt(off_t position, void* buffer, size_t size) const {
  // Reaching the end of the file early counts as failure here, unlike in ReadAt.
  return ReadAt(position, buffer, size) == ssize_t(size) ? B_OK : B_ERROR;
}

status_t BFile::GetSize(off_t* size) const {
  if (fFd < 0 || size == nullptr) return B_ERROR;
  struct stat st;
  if (fstat(fFd, &st) != 0) return B_ERROR;
  *size = st.st_size;
  return B_OK;
}
