// libFuzzer target: Unflatten must reject or accept any bytes without reading outside them,
// and whatever it accepts must flatten back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/app/Message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  BMessage message(FourCC("none"));
  if (message.Unflatten(bytes, size) != B_OK) {
    // A rejected packet leaves the message as it was.
    if (message.what != FourCC("none") || !message.IsEmpty()) std::abort();
    return 0;
  }
  // Read it the way a handler does; missing fields must read as zero or "".
  size_t total = std::strlen(message.FindString("name"));
  total += size_t(message.FindInt32("data")) + size_t(message.FindInt16("No."));
  volatile size_t sink = total;
  const void* raw = nullptr;
  ssize_t rawSize = 0;
  message.FindData("icon", B_RAW_TYPE, 0, &raw, &rawSize);
  if (rawSize < 0) std::abort();
  (void)sink;

  std::vector<char> once;
  if (message.Flatten(once) != B_OK || once.size() != size) std::abort();
  // Bytes 5 to 7 of the header are reserved; everything else must come back unchanged.
  for (size_t i = 0; i < size; i++) {
    if ((i < 5 || i > 7) && once[i] != bytes[i]) std::abort();
  }
  BMessage copy;
  copy = message;
  std::vector<char> twice;
  if (copy.Flatten(twice) != B_OK || twice != once) std::abort();
  return 0;
}
