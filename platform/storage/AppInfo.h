#pragma once
#include "platform/storage/StorageDefs.h"

// Fills `info` with this process's id and the path of its executable (read from
// /proc/self/exe). Returns B_OK, or B_ERROR when the path cannot be read.
status_t get_running_app_info(app_info* info);
