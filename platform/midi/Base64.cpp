/*
 * Turns bytes into text three at a time, through a 24-bit chunk read as four six-bit indexes.
 */
#include "platform/midi/Base64.h"

std::string Base64::Encode(const uint8* data, size_t length) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((length + 2) / 3 * 4);
  for (size_t i = 0; i < length; i += 3) {
    uint32 chunk = uint32(data[i]) << 16;
    if (i + 1 < length) chunk |= uint32(data[i + 1]) << 8;
    if (i + 2 < length) chunk |= uint32(data[i + 2]);
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    // One leftover byte ends in two pads, two leftover bytes in one: 0x4d alone gives "TQ==".
    out += i + 1 < length ? kAlphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < length ? kAlphabet[chunk & 63] : '=';
  }
  return out;
}
