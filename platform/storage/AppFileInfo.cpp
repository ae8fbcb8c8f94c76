/*
 * Loads the icon section of an executable once, in the constructor, and searches that copy on each
 * GetIcon call. The section is a header followed by records of varying length, so the search walks
 * from record to record and checks every step against the bytes that remain.
 */
#include "platform/storage/AppFileInfo.h"

#include <cstring>

#include "platform/storage/Bitmap.h"
#include "platform/storage/ElfSectionReader.h"
#include "platform/storage/File.h"
#include "platform/storage/IconResourceFormat.h"

using namespace IconResourceFormat;

BAppFileInfo::BAppFileInfo(BFile* file) {
  if (file == nullptr || file->InitCheck() != B_OK) {
    fStatus = B_BAD_VALUE;
    return;
  }
  status_t status = ElfSectionReader::Read(*file, kIconSectionName, &fIcons);
  // An executable without icons is still a valid application file.
  if (status == B_NAME_NOT_FOUND) {
    fIcons.clear();
    status = B_OK;
  }
  fStatus = status;
}

status_t BAppFileInfo::GetIcon(BBitmap* icon, icon_size which) const {
  if (fStatus != B_OK) return fStatus;
  if (icon == nullptr || icon->ColorSpace() != B_CMAP8 || icon->Width() != int32(which) ||
      icon->Height() != int32(which))
    return B_BAD_VALUE;
  const uint32 wanted = which == B_LARGE_ICON ? uint32(B_LARGE_ICON_TYPE) : uint32(B_MINI_ICON_TYPE);

  SectionHeader header;
  // A file without icons ends here, since its section is kept as an empty vector.
  if (fIcons.size() < sizeof(header)) return B_NAME_NOT_FOUND;
  // Headers are copied out because the byte vector promises no alignment for them at a given
  // offset.
  memcpy(&header, fIcons.data(), sizeof(header));
  if (memcmp(header.magic, kMagic, sizeof(kMagic)) != 0) return B_BAD_VALUE;

  size_t offset = sizeof(header);
  for (uint32 i = 0; i < header.count; i++) {
    RecordHeader record;
    // The offset never passes the end, so this subtraction cannot wrap; comparing with the
    // remainder also avoids overflow in a sum.
    if (fIcons.size() - offset < sizeof(record)) return B_BAD_VALUE;
    memcpy(&record, fIcons.data() + offset, sizeof(record));
    offset += sizeof(record);
    if (record.length > fIcons.size() - offset) return B_BAD_VALUE;
    // A record that differs in type, side or length is skipped, not treated as an error.
    if (record.type == wanted && record.side == uint32(which) &&
        record.length == uint32(icon->BitsLength())) {
      icon->SetBits(fIcons.data() + offset, int32(record.length));
      return B_OK;
    }
    // After the 16-byte section header, a 16-byte record header and 1024 pixels, the next record
    // starts at 1056.
    offset += record.length;
  }
  return B_NAME_NOT_FOUND;
}
