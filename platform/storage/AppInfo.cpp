/*
 * Identifies the calling process by its id and its /proc link.
 */
#include "platform/storage/AppInfo.h"

#include <unistd.h>

status_t get_running_app_info(app_info* info) {
  if (info == nullptr) return B_BAD_VALUE;
  info->team = getpid();
  // readlink adds no terminator, so one byte is held back.
  ssize_t length = readlink("/proc/self/exe", info->ref.path, sizeof(info->ref.path) - 1);
  if (length <= 0) {
    info->ref.path[0] = '\0';
    return B_ERROR;
  }
  info->ref.path[length] = '\0';
  return B_OK;
}
