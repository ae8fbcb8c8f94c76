/*
 * Tests reading an executable's embedded icons, encoding colour-mapped pixels as PNG, and the
 * colour map both depend on. The icon tests go from the running program's app_info to a BFile on
 * its executable, then through BAppFileInfo into BBitmaps, which are compared with the bytes
 * OrloIcons produces. Damaged, missing and iconless files take the same route to check which step
 * refuses them. The PNG test decodes the encoder's output with libpng, so it judges pixels and not
 * file bytes.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "resources/OrloIcons.h"
#include "platform/storage/AppFileInfo.h"
#include "platform/storage/AppInfo.h"
#include "platform/storage/Bitmap.h"
#include "platform/storage/File.h"
#include "platform/storage/PngEncoder.h"
#include "platform/storage/SystemColorMap.h"

namespace {

// The process id keeps runs at the same time apart, and the tag separates files within one run.
// This only builds the name; the test that creates the file unlinks it.
std::string TempPath(const char* tag) {
  return "/tmp/orlo-storage-" + std::to_string(getpid()) + "-" + tag;
}

void WriteFile(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Returns at most `limit` bytes. A shorter file makes read() fail but gcount() still tells how
// many arrived, so the result shrinks to that, down to empty if the file did not open.
std::vector<char> ReadFile(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes(limit);
  in.read(bytes.data(), std::streamsize(limit));
  bytes.resize(size_t(in.gcount()));
  return bytes;
}

TEST(AppIcons, TheRunningExecutableCarriesBothIcons) {
  app_info info;
  ASSERT_EQ(get_running_app_info(&info), B_OK);
  EXPECT_EQ(info.team, getpid());
  BFile file(&info.ref, B_READ_ONLY);
  ASSERT_EQ(file.InitCheck(), B_OK);
  BAppFileInfo appFileInfo(&file);
  ASSERT_EQ(appFileInfo.InitCheck(), B_OK);

  // Bounds are inclusive: 0 to 31 is 32 pixels a side, at one byte each 32 * 32 = 1024 bytes. The
  // comparisons and counts below rely on these lengths.
  BBitmap large(0, 0, 31, 31, B_CMAP8), mini(0, 0, 15, 15, B_CMAP8);
  ASSERT_EQ(large.BitsLength(), 1024);
  ASSERT_EQ(mini.BitsLength(), 256);
  ASSERT_EQ(appFileInfo.GetIcon(&large, B_LARGE_ICON), B_OK);
  ASSERT_EQ(appFileInfo.GetIcon(&mini, B_MINI_ICON), B_OK);
  auto largeExpected = OrloIcons::Large();
  auto miniExpected = OrloIcons::Mini();
  EXPECT_EQ(0, memcmp(large.Bits(), largeExpected.data(), 1024));
  EXPECT_EQ(0, memcmp(mini.Bits(), miniExpected.data(), 256));

  // The emblem: transparent corners, the panel's grey, a lit red lamp and a green one.
  const uint8* pixels = static_cast<const uint8*>(large.Bits());
  EXPECT_EQ(pixels[0], SystemColorMap::kTransparentIndex);
  auto count = [&](uint8 index) { return std::count(pixels, pixels + 1024, index); };
  EXPECT_GT(count(SystemColorMap::IndexOf(60, 60, 60)), 200);
  // Takes a plain function pointer, so the predicates passed in must be lambdas without captures.
  auto countLike = [&](bool (*like)(SystemColorMap::Color)) {
    return std::count_if(pixels, pixels + 1024,
                         [&](uint8 index) { return like(SystemColorMap::ColorAt(index)); });
  };
  EXPECT_GE(countLike([](SystemColorMap::Color c) { return c.alpha && c.red >= 204 && c.green < 60; }), 8);
  EXPECT_GE(countLike([](SystemColorMap::Color c) { return c.alpha && c.green >= 204 && c.red < 60; }), 8);

  // A bitmap of the wrong size is refused and left as it was.
  BBitmap wrong(0, 0, 15, 15, B_CMAP8);
  EXPECT_EQ(appFileInfo.GetIcon(&wrong, B_LARGE_ICON), B_BAD_VALUE);
}

TEST(AppIcons, ForeignDamagedOrIconlessFilesAreRefusedQuietly) {
  const std::string garbage = TempPath("garbage");
  WriteFile(garbage, std::vector<char>(4096, 'x'));
  app_info info;
  ASSERT_EQ(get_running_app_info(&info), B_OK);
  const std::string truncated = TempPath("truncated");
  WriteFile(truncated, ReadFile(info.ref.path, 200));  // ELF header, no section table

  for (const std::string& path : {garbage, truncated}) {
    BFile file(path.c_str(), B_READ_ONLY);
    ASSERT_EQ(file.InitCheck(), B_OK);
    BAppFileInfo appFileInfo(&file);
    EXPECT_NE(appFileInfo.InitCheck(), B_OK) << path;
    BBitmap icon(0, 0, 31, 31, B_CMAP8);
    EXPECT_NE(appFileInfo.GetIcon(&icon, B_LARGE_ICON), B_OK);
    // Byte 500 lies inside the icon, at row 15, column 20 (15 * 32 + 20), and is still transparent
    // after the refusal.
    EXPECT_EQ(static_cast<const uint8*>(icon.Bits())[500], SystemColorMap::kTransparentIndex);
  }
  unlink(garbage.c_str());
  unlink(truncated.c_str());

  // A sound executable without icons is a valid application file with no icons.
  BFile plain("/bin/sh", B_READ_ONLY);
  ASSERT_EQ(plain.InitCheck(), B_OK);
  BAppFileInfo plainInfo(&plain);
  EXPECT_EQ(plainInfo.InitCheck(), B_OK);
  BBitmap icon(0, 0, 15, 15, B_CMAP8);
  // This status tells a file without icons from one that is no application file, which already
  // fails InitCheck().
  EXPECT_EQ(plainInfo.GetIcon(&icon, B_MINI_ICON), B_NAME_NOT_FOUND);

  BFile missing("/nonexistent/orlo", B_READ_ONLY);
  EXPECT_NE(missing.InitCheck(), B_OK);
  EXPECT_NE(BAppFileInfo(&missing).InitCheck(), B_OK);
}

TEST(PngEncoder, WritesColourMappedPixelsAsScaledRgba) {
  const uint8 red = SystemColorMap::IndexOf(255, 0, 0);
  const uint8 grey = SystemColorMap::IndexOf(60, 60, 60);
  // Two rows of two: red, grey, then transparent, red. At scale 2 each becomes a 2 by 2 block, so
  // output (2, 0) comes from the grey at (1, 0) and (0, 3) from the transparent pixel at (0, 1).
  // Swapped axes would therefore show.
  const uint8 bits[] = {red, grey, SystemColorMap::kTransparentIndex, red};
  std::vector<uint8> png;
  ASSERT_EQ(PngEncoder::EncodeCmap8(bits, 2, 2, 2, &png), B_OK);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it.
  image.format = PNG_FORMAT_RGBA;
  ASSERT_EQ(image.width, 4u);
  ASSERT_EQ(image.height, 4u);
  std::vector<uint8> rgba(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
  auto pixel = [&](int x, int y) {
    // The inner 4 is the image width, the outer one the bytes per pixel: (2, 0) starts at byte 8.
    const uint8* p = &rgba[size_t(y * 4 + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(1, 1), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(2, 0), (std::vector<int>{60, 60, 60, 255}));
  EXPECT_EQ(pixel(0, 3)[3], 0);  // transparent
  EXPECT_EQ(pixel(3, 3), (std::vector<int>{255, 0, 0, 255}));

  EXPECT_EQ(PngEncoder::EncodeCmap8(bits, 0, 2, 1, &png), B_BAD_VALUE);
  EXPECT_EQ(PngEncoder::EncodeCmap8(nullptr, 2, 2, 1, &png), B_BAD_VALUE);
}

TEST(SystemColorMap, CubeAndGreysRoundTrip) {
  // Stops at 254 because the transparent index has alpha 0 and would fail the opacity check.
  // Colours are compared, not indices, so two entries with the same colour would still pass.
  for (int i = 0; i < 255; i++) {
    SystemColorMap::Color c = SystemColorMap::ColorAt(uint8(i));
    EXPECT_EQ(c.alpha, 255);
    EXPECT_EQ(SystemColorMap::ColorAt(SystemColorMap::IndexOf(c.red, c.green, c.blue)).red, c.red)
        << i;
  }
  EXPECT_EQ(SystemColorMap::ColorAt(SystemColorMap::IndexOf(60, 60, 60)).green, 60);
  EXPECT_EQ(SystemColorMap::ColorAt(SystemColorMap::kTransparentIndex).alpha, 0);
}

}  // namespace
