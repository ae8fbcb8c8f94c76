/*
 * Takes the highest byte first, so 0x6e6f6e30 reads "non0".
 */
#include "tests/support/CodeText.h"

std::string CodeText(uint32 what) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = char((what >> shift) & 0xff);
    text += (c > ' ' && c < 127) ? c : '?';
  }
  return text;
}
