/*
 * Compares encoded byte strings with known text, covering no, one and two padding characters.
 */
#include "platform/midi/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Base64, EncodesTheStandardVectors) {
  // The last entry states its length because its final zero byte would otherwise end the string
  // early.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [plain, encoded] : cases)
    EXPECT_EQ(Base64::Encode(reinterpret_cast<const uint8*>(plain.data()), plain.size()), encoded)
        << plain;
}

}  // namespace
