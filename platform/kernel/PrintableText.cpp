/*
 * Turns arbitrary bytes into text for one line of output, in a single left-to-right pass. Escaped
 * looks at the byte at its cursor, asks CharacterLength whether a byte from 0x80 up starts a whole
 * UTF-8 character, and then either copies that character or hands single bytes to AppendEscaped.
 * Both public methods run this same pass and differ only in the quoted flag.
 */
#include "platform/kernel/PrintableText.h"

namespace {

void AppendEscaped(std::string* out, unsigned char byte) {
  static const char kDigits[] = "0123456789abcdef";
  *out += "\\x";
  *out += kDigits[byte >> 4];
  *out += kDigits[byte & 0xf];
}

// The length of the UTF-8 character at `at`, or 0 when the bytes there are not one
// (a stray continuation, an overlong form, a surrogate, beyond U+10FFFF, cut short).
size_t CharacterLength(std::string_view text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length;
  unsigned char low = 0x80, high = 0xbf;  // the second byte's range
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    // E0 80 AF would be an overlong slash and ED A0 80 the surrogate U+D800; the narrowed second
    // byte rejects both.
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; i++) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf)) return 0;
  }
  return length;
}

std::string Escaped(std::string_view text, bool quoted) {
  std::string out;
  out.reserve(text.size() + (quoted ? 2 : 0));
  if (quoted) out += '"';
  for (size_t at = 0; at < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7f) {
      AppendEscaped(&out, byte);
      at++;
    } else if (byte < 0x80) {
      if (quoted && (byte == '"' || byte == '\\')) out += '\\';
      out += char(byte);
      at++;
    } else if (const size_t length = CharacterLength(text, at); length == 0) {
      // Only this one byte is consumed, so E2 82 41 comes out as \xe2\x82A and the A survives.
      AppendEscaped(&out, byte);
      // A nonzero length guarantees that text[at + 1] exists.
      at++;
    } else if (byte == 0xc2 && static_cast<unsigned char>(text[at + 1]) < 0xa0) {
      // U+0080..U+009F, the C1 controls.
      AppendEscaped(&out, byte);
      AppendEscaped(&out, static_cast<unsigned char>(text[at + 1]));
      at += 2;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  if (quoted) out += '"';
  return out;
}

}  // namespace

std::string PrintableText::Of(std::string_view text) { return Escaped(text, false); }

std::string PrintableText::Quoted(std::string_view text) { return Escaped(text, true); }
