// Writes the application's icon for the desktop's icon theme, from the drawing the
// executable's own icons are painted from (resources/OrloIconDrawing.h):
//   orlo-make-icon <name> <out-dir>
// gives <out-dir>/scalable/<name>.svg, the shapes as SVG paths, and <out-dir>/<n>x<n>/<name>.png
// for n = 16, 24, 32, 48, 64, 128 and 256, the same shapes rendered by Cairo.

#include <cairo.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "resources/OrloIconDrawing.h"

namespace {

using OrloIconDrawing::Shape;

constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

// Creates one level only, so a caller makes the parent before the child. A directory that is
// already there counts as success, which lets the program run again over an earlier output.
bool MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  fprintf(stderr, "orlo-make-icon: cannot create %s: %s\n", path.c_str(), strerror(errno));
  return false;
}

// The half of a disc towards (d, e): from a quarter turn before that direction to a
// quarter turn after it, in the sense of increasing angles (clockwise on the screen).
void HalfDiscEnds(const Shape& s, double* from, double* to) {
  // The direction needs no particular length, since atan2 uses only the ratio and signs. With y
  // down, (d, e) = (0, 1) gives a quarter turn, so the ends are 0 and pi: the lower half.
  const double towards = std::atan2(s.e, s.d);
  *from = towards - M_PI / 2;
  *to = towards + M_PI / 2;
}

// Rounds to three decimals and drops what adds nothing: 12.500 becomes "12.5" and 16.000 becomes
// "16". The point printed by "%.3f" stops the trimming, so 100 keeps its own zeros.
std::string Number(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.3f", value);
  std::string number = text;
  while (number.back() == '0') number.pop_back();
  if (number.back() == '.') number.pop_back();
  return number;
}

// Seven characters and the terminator fill the buffer exactly, so each component must stay within
// 0 to 255.
std::string Colour(const Shape& s) {
  char text[8];
  snprintf(text, sizeof text, "#%02x%02x%02x", s.red, s.green, s.blue);
  return text;
}

// The kind decides what a to e mean, and Paint must read them the same way or the SVG and the PNGs
// will differ.
std::string SvgElement(const Shape& s) {
  const std::string fill = "fill=\"" + Colour(s) + "\"";
  switch (s.kind) {
    // The shape holds two opposite corners while SVG wants a size: a = 2 and c = 30 give a width
    // of 28.
    case Shape::kRoundedRect:
      return "<rect x=\"" + Number(s.a) + "\" y=\"" + Number(s.b) + "\" width=\"" +
             Number(s.c - s.a) + "\" height=\"" + Number(s.d - s.b) + "\" rx=\"" + Number(s.e) +
             "\" " + fill + "/>";
    case Shape::kDisc:
      return "<circle cx=\"" + Number(s.a) + "\" cy=\"" + Number(s.b) + "\" r=\"" + Number(s.c) +
             "\" " + fill + "/>";
    case Shape::kHalfDisc: {
      double from, to;
      HalfDiscEnds(s, &from, &to);
      const std::string r = Number(s.c);
      // The final 1 of the arc's flags sweeps towards increasing angles, as cairo_arc does; 0
      // would draw the opposite half. Z closes the shape along the diameter.
      return "<path d=\"M" + Number(s.a + s.c * std::cos(from)) + " " +
             Number(s.b + s.c * std::sin(from)) + "A" + r + " " + r + " 0 0 1 " +
             Number(s.a + s.c * std::cos(to)) + " " + Number(s.b + s.c * std::sin(to)) + "Z\" " +
             fill + "/>";
    }
    case Shape::kStroke:
      return "<path d=\"M" + Number(s.a) + " " + Number(s.b) + "L" + Number(s.c) + " " +
             Number(s.d) + "\" fill=\"none\" stroke=\"" + Colour(s) + "\" stroke-width=\"" +
             Number(s.e) + "\" stroke-linecap=\"round\"/>";
  }
  return std::string();
}

bool WriteSvg(const std::string& path) {
  FILE* out = fopen(path.c_str(), "w");
  if (out == nullptr) {
    fprintf(stderr, "orlo-make-icon: cannot write %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  const std::string units = Number(OrloIconDrawing::kUnits);
  fprintf(out,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%s\" height=\"%s\" "
          "viewBox=\"0 0 %s %s\">\n",
          units.c_str(), units.c_str(), units.c_str(), units.c_str());
  // Array order is stacking order: a later shape covers an earlier one, here and in WritePng.
  for (const Shape& shape : OrloIconDrawing::kShapes) fprintf(out, "  %s\n", SvgElement(shape).c_str());
  fputs("</svg>\n", out);
  // Buffered text may reach the file only on closing, so the result of fclose decides success too.
  const bool written = fclose(out) == 0;
  if (!written) fprintf(stderr, "orlo-make-icon: cannot write %s\n", path.c_str());
  return written;
}

void Paint(cairo_t* cr, const Shape& s) {
  cairo_set_source_rgb(cr, s.red / 255.0, s.green / 255.0, s.blue / 255.0);
  switch (s.kind) {
    case Shape::kRoundedRect:
      cairo_new_sub_path(cr);
      // The corners run clockwise from the top right. Cairo joins each arc to the previous one
      // with a straight side, and closing the path adds the top side.
      cairo_arc(cr, s.c - s.e, s.b + s.e, s.e, -M_PI / 2, 0);
      cairo_arc(cr, s.c - s.e, s.d - s.e, s.e, 0, M_PI / 2);
      cairo_arc(cr, s.a + s.e, s.d - s.e, s.e, M_PI / 2, M_PI);
      cairo_arc(cr, s.a + s.e, s.b + s.e, s.e, M_PI, 3 * M_PI / 2);
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    case Shape::kDisc:
      cairo_new_sub_path(cr);
      cairo_arc(cr, s.a, s.b, s.c, 0, 2 * M_PI);
      cairo_fill(cr);
      break;
    case Shape::kHalfDisc: {
      double from, to;
      HalfDiscEnds(s, &from, &to);
      cairo_new_sub_path(cr);
      cairo_arc(cr, s.a, s.b, s.c, from, to);
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    }
    case Shape::kStroke:
      cairo_set_line_width(cr, s.e);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_move_to(cr, s.a, s.b);
      cairo_line_to(cr, s.c, s.d);
      cairo_stroke(cr);
      break;
  }
}

bool WritePng(int size, const std::string& path) {
  // A new ARGB32 surface is fully transparent, so whatever no shape covers stays see-through.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  // Maps drawing units to pixels, so Paint uses the same coordinates and stroke widths at every
  // size.
  cairo_scale(cr, size / OrloIconDrawing::kUnits, size / OrloIconDrawing::kUnits);
  for (const Shape& shape : OrloIconDrawing::kShapes) Paint(cr, shape);
  cairo_destroy(cr);
  // A surface that could not be created carries its error to this call, so one check here also
  // covers creation.
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    fprintf(stderr, "orlo-make-icon: cannot write %s: %s\n", path.c_str(),
            cairo_status_to_string(status));
    return false;
  }
  return true;
}

}  // namespace

// Returns 2 for wrong usage, 1 for the first step that fails and 0 when every file is written.
// Files finished before a failure stay in place.
int main(int argc, char** argv) {
  if (argc != 3 || argv[1][0] == '\0') {
    fprintf(stderr, "usage: orlo-make-icon <name> <out-dir>\n");
    return 2;
  }
  const std::string name = argv[1], dir = argv[2];
  if (!MakeDirectory(dir) || !MakeDirectory(dir + "/scalable") ||
      !WriteSvg(dir + "/scalable/" + name + ".svg"))
    return 1;
  for (int size : kSizes) {
    const std::string sub = dir + "/" + std::to_string(size) + "x" + std::to_string(size);
    if (!MakeDirectory(sub) || !WritePng(size, sub + "/" + name + ".png")) return 1;
  }
  return 0;
}
