#include "resources/OrloIcons.h"

#include <cstring>

#include "platform/storage/IconResourceFormat.h"
#include "platform/storage/StorageDefs.h"
#include "platform/storage/SystemColorMap.h"

namespace {

using IconResourceFormat::RecordHeader;
using IconResourceFormat::SectionHeader;

constexpr uint8 Index(uint8 r, uint8 g, uint8 b) { return SystemColorMap::IndexOf(r, g, b); }

constexpr uint8 kClear = SystemColorMap::kTransparentIndex;
constexpr uint8 kPanel = Index(60, 60, 60);
constexpr uint8 kPanelEdge = Index(96, 96, 96);
constexpr uint8 kKnob = Index(168, 168, 168);
constexpr uint8 kKnobEdge = Index(30, 30, 30);
constexpr uint8 kPointer = Index(234, 234, 234);
constexpr uint8 kLamp = Index(255, 0, 0);
constexpr uint8 kLampGlint = Index(255, 153, 153);

// Squared distance from point p to the segment a-b, all in pixel units.
constexpr double SegmentDistance2(double px, double py, double ax, double ay, double bx,
                                  double by) {
  double dx = bx - ax, dy = by - ay;
  double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  double ex = ax + t * dx - px, ey = ay + t * dy - py;
  return ex * ex + ey * ey;
}

// Draws the emblem on a square of `Side` pixels; the geometry is given on a 32-unit grid
// and scaled, so both sizes show the same picture.
template <int Side>
constexpr std::array<uint8, Side * Side> Draw() {
  std::array<uint8, Side * Side> pixels{};
  const double unit = Side / 32.0;
  const double corner = 5 * unit;
  const double knobX = 12.5 * unit, knobY = 19.5 * unit, knobR = 9.5 * unit;
  const double lampX = 25 * unit, lampY = 7.5 * unit, lampR = 4.5 * unit;
  // The pointer, from the knob's centre towards two o'clock.
  const double tipX = knobX + 6.5 * unit, tipY = knobY - 4.5 * unit;
  const double pointerWidth2 = (Side >= 32 ? 1.0 : 0.6) * (Side >= 32 ? 1.0 : 0.6);

  for (int y = 0; y < Side; y++) {
    for (int x = 0; x < Side; x++) {
      const double px = x + 0.5, py = y + 0.5;
      uint8 colour = kPanel;
      // Rounded corners of the panel plate.
      double cx = px < corner ? corner : (px > Side - corner ? Side - corner : px);
      double cy = py < corner ? corner : (py > Side - corner ? Side - corner : py);
      double corner2 = (px - cx) * (px - cx) + (py - cy) * (py - cy);
      if (corner2 > corner * corner) {
        pixels[y * Side + x] = kClear;
        continue;
      }
      if (corner2 > (corner - 1) * (corner - 1) || x == 0 || y == 0 || x == Side - 1 ||
          y == Side - 1)
        colour = kPanelEdge;

      double knob2 = (px - knobX) * (px - knobX) + (py - knobY) * (py - knobY);
      if (knob2 <= knobR * knobR) {
        colour = knob2 > (knobR - unit) * (knobR - unit) ? kKnobEdge : kKnob;
        if (SegmentDistance2(px, py, knobX, knobY, tipX, tipY) <= pointerWidth2) colour = kPointer;
      }
      double lamp2 = (px - lampX) * (px - lampX) + (py - lampY) * (py - lampY);
      if (lamp2 <= lampR * lampR) {
        double glintX = lampX - 1.5 * unit, glintY = lampY - 1.5 * unit;
        double glint2 = (px - glintX) * (px - glintX) + (py - glintY) * (py - glintY);
        // Only the large icon has room for the glint.
        colour = Side >= 32 && glint2 <= (1.2 * unit) * (1.2 * unit) ? kLampGlint : kLamp;
      }
      pixels[y * Side + x] = colour;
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
