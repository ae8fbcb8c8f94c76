#pragma once
#include <vector>

#include "platform/storage/StorageDefs.h"

class BBitmap;
class BFile;

// The application information carried by an executable file: its icons.
class BAppFileInfo {
public:
  explicit BAppFileInfo(BFile* file);

  // B_OK when the file is an executable this reader understands.
  status_t InitCheck() const { return fStatus; }

  // Copies the icon of that size into `icon`, which must be a B_CMAP8 bitmap of the same
  // size. B_NAME_NOT_FOUND when the file carries no such icon.
  status_t GetIcon(BBitmap* icon, icon_size which) const;

private:
  status_t fStatus = B_ERROR;
  std::vector<uint8> fIcons;  // the icon section's contents, empty when there is none
};
