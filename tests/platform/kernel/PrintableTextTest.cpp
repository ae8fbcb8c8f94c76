// Text from outside shown on one line: control characters and bytes that are not UTF-8 are
// escaped byte by byte, the rest of UTF-8 stays as it is; quoted, the quote and the
// backslash are escaped too.

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/PrintableText.h"

namespace {

TEST(PrintableText, EscapesControlsAndStrayBytesAndKeepsTheRest) {
  const struct {
    std::string text;
    const char* shown;
    const char* quoted;
  } cases[] = {
      {"Cavern", "Cavern", "\"Cavern\""},
      {"\x1b]0;X\x07\x1b[31m", "\\x1b]0;X\\x07\\x1b[31m", "\"\\x1b]0;X\\x07\\x1b[31m\""},
      {std::string("a\0b\n\r\t", 6), "a\\x00b\\x0a\\x0d\\x09", "\"a\\x00b\\x0a\\x0d\\x09\""},
      {"\x7f", "\\x7f", "\"\\x7f\""},
      // U+009B (CSI) and U+0085 (next line) as UTF-8; U+00A0 and what follows are kept.
      {"\xc2\x9b" "31m\xc2\x85", "\\xc2\\x9b31m\\xc2\\x85", "\"\\xc2\\x9b31m\\xc2\\x85\""},
      {"caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb9 \xc2\xa0", "caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb9 \xc2\xa0",
       "\"caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb9 \xc2\xa0\""},
      // A lone CSI byte, a stray continuation, an overlong "/", a surrogate, a character cut short.
      {"\x9b" "1m \x80 \xc0\xaf \xed\xa0\x80 \xe2\x99", "\\x9b1m \\x80 \\xc0\\xaf \\xed\\xa0\\x80 \\xe2\\x99",
       "\"\\x9b1m \\x80 \\xc0\\xaf \\xed\\xa0\\x80 \\xe2\\x99\""},
      {"say \"\\x1b\"", "say \"\\x1b\"", "\"say \\\"\\\\x1b\\\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(PrintableText::Of(c.text), c.shown);
    EXPECT_EQ(PrintableText::Quoted(c.text), c.quoted);
  }
}

}  // namespace
