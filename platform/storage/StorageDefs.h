#pragma once
// Types shared by the storage classes.

#include <climits>

#include "platform/kernel/OS.h"

// How a file is opened.
enum : uint32 {
  B_READ_ONLY = 0,
};

// Sizes of the application's icons, in pixels per side.
enum icon_size {
  B_LARGE_ICON = 32,
  B_MINI_ICON = 16,
};

// Pixel layouts of a bitmap.
enum color_space {
  B_NO_COLOR_SPACE = 0,
  B_CMAP8 = 4,  // one byte per pixel, an index into the system colour map
};

// Type codes of the icon data.
enum : uint32 {
  B_LARGE_ICON_TYPE = 0x49434f4e,  // "ICON"
  B_MINI_ICON_TYPE = 0x4d49434e,   // "MICN"
};

// A file named by its path.
struct entry_ref {
  char path[PATH_MAX] = {};
};

// What the running application knows about itself.
struct app_info {
  team_id team = -1;
  entry_ref ref;  // the executable
};
