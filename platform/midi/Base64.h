#pragma once
#include <cstddef>
#include <string>

#include "platform/kernel/OS.h"

// Standard base64 (RFC 4648, with padding).
class Base64 {
public:
  static std::string Encode(const uint8* data, size_t length);
};
