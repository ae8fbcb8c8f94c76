#pragma once
#include <string>
#include <string_view>

// Text from outside the program (a file's values, names other programs chose, the
// environment) made safe to print on one line: every control character (C0, DEL and the
// C1 controls, whose UTF-8 some terminals obey) and every byte that is not part of a UTF-8
// character is written as \xNN, byte by byte, so nothing in it can steer a terminal, end the
// line or cut the message short (NUL). The rest of UTF-8 is kept as it is.
class PrintableText {
public:
  // `text` with its control characters and stray bytes escaped.
  static std::string Of(std::string_view text);
  // `text` between double quotes, as a C string literal reads: the quote and the backslash
  // are escaped too, so the value can be told exactly from what surrounds it.
  static std::string Quoted(std::string_view text);
};
