/*
 * Checks BMessage as a container of named, typed fields: what is added can be found again, copied,
 * and turned into flat bytes and back. Four of the tests start from the message built by Sample,
 * and the limits test fills one of its own. Flatten and Unflatten are tested as a pair, first on
 * intact bytes and then on shortened and damaged ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/app/Message.h"

namespace {

BMessage Sample() {
  BMessage message(FourCC("volm"));
  message.AddInt16("CH", 2);
  message.AddInt16("No.", 15);
  message.AddInt32("data", -1);
  message.AddInt64("big", INT64_MIN);
  message.AddString("name", "system:midi_playback_1");
  unsigned char icon[256];
  for (int i = 0; i < 256; i++) icon[i] = uint8(i);
  message.AddData("be:mini_icon", FourCC("MICN"), icon, sizeof(icon));
  return message;
}

TEST(Message, FieldsReadBackAndMissingOnesReadAsZero) {
  BMessage message = Sample();
  // FourCC puts the first character in the highest byte: 'v', 'o', 'l', 'm' are 0x76, 0x6f, 0x6c,
  // 0x6d.
  EXPECT_EQ(message.what, 0x766f6c6du);
  EXPECT_EQ(message.FindInt16("CH"), 2);
  EXPECT_EQ(message.FindInt32("data"), -1);
  EXPECT_EQ(message.FindInt64("big"), INT64_MIN);
  EXPECT_STREQ(message.FindString("name"), "system:midi_playback_1");

  // Preset to a value other than zero, so the check below proves that a failed find writes 0.
  int32 missing = 99;
  EXPECT_EQ(message.FindInt32("nothing", 0, &missing), B_NAME_NOT_FOUND);
  EXPECT_EQ(missing, 0);
  // A field of another type is not found under the same name.
  EXPECT_EQ(message.FindInt32("CH"), 0);
  EXPECT_STREQ(message.FindString("data"), "");
  // Index 1 asks for a second value under the name, and Sample adds just one.
  EXPECT_EQ(message.FindInt16("CH", 1, nullptr), B_NAME_NOT_FOUND);
}

TEST(Message, CopiesAreIndependent) {
  BMessage original = Sample();
  BMessage copy(original);
  BMessage assigned;
  assigned = original;
  // Reusing the name "name" would show through in a copy that shared its storage with the
  // original.
  original.MakeEmpty();
  original.AddString("name", "changed");
  for (BMessage* message : {&copy, &assigned}) {
    EXPECT_EQ(message->FindInt16("No."), 15);
    EXPECT_STREQ(message->FindString("name"), "system:midi_playback_1");
    const void* data;
    ssize_t size;
    ASSERT_EQ(message->FindData("be:mini_icon", FourCC("MICN"), 0, &data, &size), B_OK);
    EXPECT_EQ(size, 256);
    EXPECT_EQ(static_cast<const uint8*>(data)[255], 255);
  }
}

TEST(Message, RefusesNamesAndFieldsBeyondItsLimits) {
  BMessage message(1);
  EXPECT_NE(message.AddInt32("", 1), B_OK);
  EXPECT_NE(message.AddInt32(std::string(BMessage::kMaxNameLength + 1, 'x').c_str(), 1), B_OK);
  // Adds under one name pile up as separate values, and each counts towards kMaxFields.
  for (int i = 0; i < BMessage::kMaxFields; i++) EXPECT_EQ(message.AddInt32("f", i), B_OK);
  EXPECT_NE(message.AddInt32("f", 99), B_OK);
  int32 last;
  EXPECT_EQ(message.FindInt32("f", BMessage::kMaxFields - 1, &last), B_OK);
  EXPECT_EQ(last, BMessage::kMaxFields - 1);
}

TEST(Message, FlattenRoundTrip) {
  BMessage original = Sample();
  std::vector<char> flat;
  ASSERT_EQ(original.Flatten(flat), B_OK);
  BMessage back;
  ASSERT_EQ(back.Unflatten(flat.data(), flat.size()), B_OK);
  EXPECT_EQ(back.what, original.what);
  EXPECT_EQ(back.CountFields(), original.CountFields());
  EXPECT_EQ(back.FindInt16("CH"), 2);
  EXPECT_EQ(back.FindInt64("big"), INT64_MIN);
  EXPECT_STREQ(back.FindString("name"), "system:midi_playback_1");
}

TEST(Message, UnflattenRejectsEveryTruncationAndBitFlipWithoutHarm) {
  std::vector<char> flat;
  ASSERT_EQ(Sample().Flatten(flat), B_OK);
  BMessage target(42);
  target.AddInt32("keep", 7);
  // Covers each proper prefix, from no bytes up to all but the last.
  for (size_t length = 0; length < flat.size(); length++) {
    ASSERT_NE(target.Unflatten(flat.data(), length), B_OK) << length;
  }
  // A failed unflatten leaves the message as it was.
  EXPECT_EQ(target.what, 42u);
  EXPECT_EQ(target.FindInt32("keep"), 7);

  // The fixed seed repeats the same damage on each run. A flipped bit may still leave a readable
  // message, so the result is not checked.
  std::mt19937 random(1);
  for (int round = 0; round < 20000; round++) {
    std::vector<char> damaged = flat;
    damaged[random() % damaged.size()] ^= char(1 << (random() % 8));
    BMessage message;
    message.Unflatten(damaged.data(), damaged.size());  // must not crash or read outside
  }
  std::vector<char> garbage(4096);
  for (char& c : garbage) c = char(random());
  EXPECT_NE(target.Unflatten(garbage.data(), garbage.size()), B_OK);
  std::vector<char> huge(BMessage::kMaxFlattenedSize + 1, 0);
  EXPECT_NE(target.Unflatten(huge.data(), huge.size()), B_OK);
}

}  // namespace
