#include "resources/OrloIcons.h"

#include <cstring>

#include "platform/storage/IconResourceFormat.h"
#include "platform/storage/StorageDefs.h"
#include "platform/storage/SystemColorMap.h"
#include "resources/OrloIconDrawing.h"

namespace {

using IconResourceFormat::RecordHeader;
using IconResourceFormat::SectionHeader;

// Samples per pixel across and down: each pixel takes the mean colour of the shapes its
// samples fall in, and stays transparent when fewer than half fall on the icon.
constexpr int kSamples = 4;

// Paints OrloIconDrawing's shapes on a square of `Side` pixels, in the nearest colours of
// the colour map.
template <int Side>
constexpr std::array<uint8, Side * Side> Draw() {
  std::array<uint8, Side * Side> pixels{};
  const double unitsPerPixel = OrloIconDrawing::kUnits / Side;
  for (int y = 0; y < Side; y++) {
    for (int x = 0; x < Side; x++) {
      int red = 0, green = 0, blue = 0, covered = 0;
      for (int sy = 0; sy < kSamples; sy++) {
        for (int sx = 0; sx < kSamples; sx++) {
          const double ux = (x + (sx + 0.5) / kSamples) * unitsPerPixel;
          const double uy = (y + (sy + 0.5) / kSamples) * unitsPerPixel;
          const OrloIconDrawing::Shape* top = nullptr;
          for (const OrloIconDrawing::Shape& shape : OrloIconDrawing::kShapes)
            if (OrloIconDrawing::Covers(shape, ux, uy)) top = &shape;
          if (top == nullptr) continue;
          red += top->red;
          green += top->green;
          blue += top->blue;
          covered++;
        }
      }
      pixels[y * Side + x] =
          covered * 2 < kSamples * kSamples
              ? SystemColorMap::kTransparentIndex
              : SystemColorMap::IndexOf(uint8((red + covered / 2) / covered),
                                        uint8((green + covered / 2) / covered),
                                        uint8((blue + covered / 2) / covered));
    }
  }
  return pixels;
}

constexpr uint32 kSide32 = OrloIcons::kLargeSide;
constexpr uint32 kSide16 = OrloIcons::kMiniSide;

// The contents of the icon section, laid out as IconResourceFormat describes.
struct IconSection {
  SectionHeader header;
  RecordHeader largeHeader;
  std::array<uint8, kSide32 * kSide32> large;
  RecordHeader miniHeader;
  std::array<uint8, kSide16 * kSide16> mini;
};

constexpr IconSection MakeSection() {
  IconSection s{};
  for (int i = 0; i < 8; i++) s.header.magic[i] = IconResourceFormat::kMagic[i];
  s.header.count = 2;
  s.largeHeader = RecordHeader{B_LARGE_ICON_TYPE, kSide32, kSide32 * kSide32, 0};
  s.large = Draw<OrloIcons::kLargeSide>();
  s.miniHeader = RecordHeader{B_MINI_ICON_TYPE, kSide16, kSide16 * kSide16, 0};
  s.mini = Draw<OrloIcons::kMiniSide>();
  return s;
}

static_assert(sizeof(IconSection) == sizeof(SectionHeader) + 2 * sizeof(RecordHeader) +
                                         kSide32 * kSide32 + kSide16 * kSide16,
              "the icon section must have no padding");

// Kept by the compiler ("used") and by the linker: the library is linked whole into
// every executable that uses it, so the section is always there to be read back.
[[gnu::used, gnu::section(".app_icons")]] const IconSection kIconSection = MakeSection();

}  // namespace

namespace OrloIcons {

std::array<uint8, kLargeSide * kLargeSide> Large() { return kIconSection.large; }
std::array<uint8, kMiniSide * kMiniSide> Mini() { return kIconSection.mini; }

}  // namespace OrloIcons
