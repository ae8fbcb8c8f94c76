// Writes the icons an executable carries as PNG files for the desktop's icon theme:
//   orlo-make-icon <executable> <out-dir>
// gives <out-dir>/16x16/orlo.png, 32x32/orlo.png, 48x48/orlo.png (the small icon tripled),
// 64x64/orlo.png (the large icon doubled) and scalable/orlo.svg (the large icon's pixels as
// squares). Every size is made pixel for pixel from the icons drawn for it, so it stays crisp.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/storage/AppFileInfo.h"
#include "platform/storage/Bitmap.h"
#include "platform/storage/File.h"
#include "platform/storage/PngEncoder.h"
#include "platform/storage/SystemColorMap.h"

namespace {

// A path that already exists counts as success, so the tool can run again over its own output.
// mkdir makes one level only, so the parent must exist. On failure errno is still set for the
// caller's message.
bool MakeDirectory(const std::string& path) {
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

// The image is encoded in memory before a directory or file is made, so an encoding failure leaves
// nothing behind on disk.
bool WritePng(const BBitmap& icon, int32 scale, const std::string& dir) {
  std::vector<uint8> png;
  if (PngEncoder::EncodeCmap8(static_cast<const uint8*>(icon.Bits()), icon.Width(),
                              icon.Height(), scale, &png) != B_OK) {
    fprintf(stderr, "orlo-make-icon: cannot encode the %ldx%ld icon\n",
            long(icon.Width() * scale), long(icon.Height() * scale));
    return false;
  }
  // The directory is named by the scaled width alone, which suits the square icons passed in: 16
  // pixels at scale 3 give "48x48".
  const std::string size = std::to_string(icon.Width() * scale);
  const std::string sub = dir + "/" + size + "x" + size;
  const std::string path = sub + "/orlo.png";
  if (!MakeDirectory(sub)) {
    fprintf(stderr, "orlo-make-icon: cannot create %s: %s\n", sub.c_str(), strerror(errno));
    return false;
  }
  FILE* out = fopen(path.c_str(), "wb");
  if (out == nullptr) {
    fprintf(stderr, "orlo-make-icon: cannot write %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  bool written = fwrite(png.data(), 1, png.size(), out) == png.size();
  // fclose stands first in the condition so that the file is closed even after a short write. Its
  // result counts too, because buffered bytes may reach the disk only then.
  written = fclose(out) == 0 && written;
  if (!written) fprintf(stderr, "orlo-make-icon: cannot write %s\n", path.c_str());
  return written;
}

// The icon as SVG: one square per run of equal pixels in a row, drawn with crisp edges.
bool WriteSvg(const BBitmap& icon, const std::string& dir) {
  const std::string sub = dir + "/scalable";
  const std::string path = sub + "/orlo.svg";
  if (!MakeDirectory(sub)) {
    fprintf(stderr, "orlo-make-icon: cannot create %s: %s\n", sub.c_str(), strerror(errno));
    return false;
  }
  FILE* out = fopen(path.c_str(), "w");
  if (out == nullptr) {
    fprintf(stderr, "orlo-make-icon: cannot write %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  const int32 width = icon.Width(), height = icon.Height();
  const uint8* bits = static_cast<const uint8*>(icon.Bits());
  fprintf(out,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%ld\" height=\"%ld\" "
          "viewBox=\"0 0 %ld %ld\" shape-rendering=\"crispEdges\">\n",
          long(width), long(height), long(width), long(height));
  for (int32 y = 0; y < height; y++) {
    // There is no step in the loop header; x moves by the length of the run at the end of the
    // body.
    for (int32 x = 0; x < width;) {
      const uint8 index = bits[y * width + x];
      // The bound is tested before the pixel, so a run stops at the end of its row. A row of 5 5 5
      // 7 gives a run of 3 at x 0 and a run of 1 at x 3.
      int32 run = 1;
      while (x + run < width && bits[y * width + x + run] == index) run++;
      // A transparent run writes no square, leaving the background to show through, but x still
      // moves past it.
      if (index != SystemColorMap::kTransparentIndex) {
        SystemColorMap::Color c = SystemColorMap::ColorAt(index);
        fprintf(out, "<rect x=\"%ld\" y=\"%ld\" width=\"%ld\" height=\"1\" fill=\"#%02x%02x%02x\"/>\n",
                long(x), long(y), long(run), c.red, c.green, c.blue);
      }
      x += run;
    }
  }
  fputs("</svg>\n", out);
  const bool written = fclose(out) == 0;
  if (!written) fprintf(stderr, "orlo-make-icon: cannot write %s\n", path.c_str());
  return written;
}

}  // namespace

// Exits with 2 for a wrong number of arguments, 1 for any failure after that and 0 when all five
// files are written.
int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: orlo-make-icon <executable> <out-dir>\n");
    return 2;
  }
  BFile file(argv[1], B_READ_ONLY);
  BAppFileInfo info(&file);
  if (file.InitCheck() != B_OK || info.InitCheck() != B_OK) {
    fprintf(stderr, "orlo-make-icon: %s is not an executable carrying icons\n", argv[1]);
    return 1;
  }
  // The bounds are inclusive, so 0 to 31 makes 32 pixels a side and 0 to 15 makes 16.
  BBitmap large(0, 0, 31, 31, B_CMAP8);
  BBitmap mini(0, 0, 15, 15, B_CMAP8);
  if (info.GetIcon(&large, B_LARGE_ICON) != B_OK || info.GetIcon(&mini, B_MINI_ICON) != B_OK) {
    fprintf(stderr, "orlo-make-icon: %s carries no icons\n", argv[1]);
    return 1;
  }
  // The output directory has to come first, since the size directories are made one level deep
  // inside it.
  if (!MakeDirectory(argv[2])) {
    fprintf(stderr, "orlo-make-icon: cannot create %s: %s\n", argv[2], strerror(errno));
    return 1;
  }
  // The chain stops at the first failure; files written before it stay in place.
  bool ok = WritePng(mini, 1, argv[2]) && WritePng(large, 1, argv[2]) &&
            WritePng(mini, 3, argv[2]) && WritePng(large, 2, argv[2]) && WriteSvg(large, argv[2]);
  return ok ? 0 : 1;
}
