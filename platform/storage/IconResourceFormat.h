#pragma once
#include "platform/kernel/OS.h"

// How an executable carries its icons: a section named kIconSectionName holding a header
// and then one record per icon, each record a header followed by side * side bytes of
// 8-bit colour-mapped pixels. All numbers are little-endian.
namespace IconResourceFormat {

constexpr const char* kIconSectionName = ".app_icons";
constexpr char kMagic[8] = {'O', 'R', 'L', 'O', 'I', 'C', 'N', '1'};

struct SectionHeader {
  char magic[8];
  uint32 count;  // records that follow
  uint32 reserved;
};

struct RecordHeader {
  uint32 type;  // B_LARGE_ICON_TYPE or B_MINI_ICON_TYPE
  uint32 side;  // pixels per side
  uint32 length;  // bytes of pixels that follow: side * side
  uint32 reserved;
};

}  // namespace IconResourceFormat
