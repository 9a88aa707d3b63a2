// fontgen: draws the gold digit font from its outlines (assets/digits.txt)
// and writes the font image, a GIF89a stream in the exact layout the runtime
// embeds. With a third argument it also writes a PPM preview of the image at
// that scale, the transparent background shown in grey.
//
//   fontgen OUTLINES OUTPUT.gif [PREVIEW.ppm SCALE]
//
// The output depends on nothing but the outlines: the drawing is integer
// arithmetic throughout (fontgen_math.h), so the committed font image can be
// checked byte for byte against a fresh run on any machine. Exit status 1 with one line on standard
// error when the outlines cannot be read.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gif/lzw.h"
#include "runtime/array.h"
#include "runtime/cursor.h"
#include "tools/fontgen_math.h"

namespace {

constexpr int kCell = 32;
constexpr int kCells = 10;
constexpr int kWidth = kCell * kCells;
constexpr int kSamples = 8;  // per pixel and axis

constexpr int kEdge = 0;        // dark edge colour
constexpr int kBackground = 1;  // transparent
// Gold shade of each row, from the table's shades 2 (darkest) to 7
// (lightest): a lit top, the brightest band a little above the middle, and
// the shade falling towards the bottom, as on a polished bar.
constexpr int kRowShade[kCell] = {5, 5, 6, 6, 7, 7, 7, 7, 6, 6, 6, 5, 5, 5, 4, 4,
                                  4, 4, 3, 3, 3, 3, 4, 4, 4, 5, 5, 4, 3, 2, 2, 2};

constexpr std::uint8_t kColours[16][3] = {
    {0x44, 0x00, 0x00}, {0xFF, 0x00, 0xFF}, {0x88, 0x44, 0x00}, {0xAA, 0x66, 0x00},
    {0xCC, 0x88, 0x22}, {0xEE, 0xAA, 0x00}, {0xEE, 0xCC, 0x44}, {0xEE, 0xEE, 0x99},
    {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};
constexpr char kComment[] = "32x32 0123456789";

using vok::fontgen::Direction;
using vok::fontgen::divideRounded;
using vok::fontgen::kOne;
using vok::fontgen::kUnit;
using vok::fontgen::squareRoot;
using vok::fontgen::Wide;

// Lengths are Q20 fixed point (fontgen_math.h): the drawing is exact.
struct Point {
  std::int64_t x, y;
};

struct Vertex {
  Point at;
  std::int64_t radius;  // corner rounding on the centre line; 0 for a plain corner
};

struct Stroke {
  std::vector<Vertex> points;
  bool closed;
};

struct Outlines {
  std::int64_t penWidth = 0, penHeight = 0;
  std::vector<std::vector<Stroke>> digits = std::vector<std::vector<Stroke>>(kCells);
};

// x,y or x,y/r.
bool parseVertex(const std::string& word, Vertex& v) {
  std::size_t comma = word.find(',');
  std::size_t slash = word.find('/');
  if (comma == std::string::npos) return false;
  std::string x = word.substr(0, comma);
  std::string y = word.substr(comma + 1, slash == std::string::npos ? std::string::npos : slash - comma - 1);
  std::string r = slash == std::string::npos ? "0" : word.substr(slash + 1);
  return vok::fontgen::parseLength(x.c_str(), v.at.x) && vok::fontgen::parseLength(y.c_str(), v.at.y) &&
         vok::fontgen::parseLength(r.c_str(), v.radius);
}

bool parseOutlines(std::istream& in, Outlines& out, std::string& error) {
  std::string line;
  int current = -1;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword) || keyword[0] == '#') continue;
    if (keyword == "pen") {
      std::string w, h;
      words >> w >> h;
      if (!vok::fontgen::parseLength(w.c_str(), out.penWidth) || !vok::fontgen::parseLength(h.c_str(), out.penHeight)) {
        error = "line " + std::to_string(number) + ": bad pen " + line;
        return false;
      }
    } else if (keyword == "digit") {
      char c = 0;
      words >> c;
      current = c - '0';
    } else if ((keyword == "stroke" || keyword == "loop") && current >= 0 && current < kCells) {
      Stroke s{{}, keyword == "loop"};
      for (std::string w; words >> w;) {
        Vertex v;
        if (!parseVertex(w, v)) {
          error = "line " + std::to_string(number) + ": bad point " + w;
          return false;
        }
        s.points.push_back(v);
      }
      out.digits[static_cast<std::size_t>(current)].push_back(s);
    } else {
      error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
      return false;
    }
  }
  if (out.penWidth <= 0 || out.penHeight <= 0) {
    error = "no pen";
    return false;
  }
  return true;
}

std::int64_t lengthOf(std::int64_t x, std::int64_t y) { return squareRoot(Wide{x} * x + Wide{y} * y); }

// from + (x, y) scaled by times / per.
Point offset(Point from, std::int64_t x, std::int64_t y, std::int64_t times, std::int64_t per) {
  return {from.x + divideRounded(Wide{x} * times, per), from.y + divideRounded(Wide{y} * times, per)};
}

// The arc that rounds the corner at b between the lines from a and to c,
// as points from its start on ab to its end on bc. With u = a - b and
// v = c - b meeting at angle t, tan(t / 2) = |u x v| / (|u| |v| + u . v),
// so no angle is ever taken but the arc's own sweep.
void appendCorner(Point a, Point b, Point c, std::int64_t radius, std::vector<Point>& out) {
  const std::int64_t ux = a.x - b.x, uy = a.y - b.y, vx = c.x - b.x, vy = c.y - b.y;
  const Wide cross = Wide{ux} * vy - Wide{uy} * vx;
  const Wide across = cross < 0 ? -cross : cross;
  const std::int64_t lu = lengthOf(ux, uy), lv = lengthOf(vx, vy);
  const Wide below = Wide{lu} * lv + Wide{ux} * vx + Wide{uy} * vy;  // |u| |v| (1 + cos t)
  // A straight line or a turn back has no corner to round.
  if (radius <= 0 || cross == 0 || below <= 0 || lu == 0 || lv == 0) {
    out.push_back(b);
    return;
  }
  std::int64_t tangent = std::min({divideRounded(Wide{radius} * below, across), lu, lv});
  std::int64_t r = divideRounded(Wide{tangent} * across, below);
  Point start = offset(b, ux, uy, tangent, lu), end = offset(b, vx, vy, tangent, lv);
  // The centre lies on the bisector, as far from b as the hypotenuse of the
  // tangent length and the radius.
  std::int64_t bx = divideRounded(Wide{ux} * kUnit, lu) + divideRounded(Wide{vx} * kUnit, lv);
  std::int64_t by = divideRounded(Wide{uy} * kUnit, lu) + divideRounded(Wide{vy} * kUnit, lv);
  std::int64_t centreDistance = squareRoot(Wide{tangent} * tangent + Wide{r} * r);
  Point centre = offset(b, bx, by, centreDistance, lengthOf(bx, by));
  auto towards = [&](Point p) {
    std::int64_t dx = p.x - centre.x, dy = p.y - centre.y, l = lengthOf(dx, dy);
    return Direction{divideRounded(Wide{dx} * kUnit, l), divideRounded(Wide{dy} * kUnit, l)};
  };
  Direction from = towards(start), to = towards(end);
  std::int64_t dot = divideRounded(Wide{from.x} * to.x + Wide{from.y} * to.y, kUnit);
  std::int64_t turn = divideRounded(Wide{from.x} * to.y - Wide{from.y} * to.x, kUnit);
  std::int64_t sweep = vok::fontgen::angleOf(dot, turn);
  const int steps = 24;
  for (int i = 0; i <= steps; ++i) {
    Direction d = vok::fontgen::turned(from, divideRounded(Wide{sweep} * i, steps));
    out.push_back(offset(centre, d.x, d.y, r, kUnit));
  }
}

// The stroke's centre line as a polyline, its corners rounded.
std::vector<Point> centreLine(const Stroke& s) {
  std::vector<Point> out;
  std::size_t n = s.points.size();
  for (std::size_t i = 0; i < n; ++i) {
    bool end = !s.closed && (i == 0 || i == n - 1);
    if (end) {
      out.push_back(s.points[i].at);
      continue;
    }
    Point a = s.points[(i + n - 1) % n].at, b = s.points[i].at, c = s.points[(i + 1) % n].at;
    appendCorner(a, b, c, s.points[i].radius, out);
  }
  if (s.closed && !out.empty()) out.push_back(out.front());
  return out;
}

// Whether p lies within reach of the segment ab, compared squared and
// multiplied out so that nothing is rounded.
bool withinReach(Point p, Point a, Point b, Wide reach2) {
  Wide dx = b.x - a.x, dy = b.y - a.y, px = p.x - a.x, py = p.y - a.y;
  Wide length2 = dx * dx + dy * dy;
  Wide along = px * dx + py * dy;
  if (length2 == 0 || along <= 0) return px * px + py * py <= reach2;
  if (along >= length2) {
    Wide qx = p.x - b.x, qy = p.y - b.y;
    return qx * qx + qy * qy <= reach2;
  }
  return (px * px + py * py) * length2 - along * along <= reach2 * length2;
}

// Pixels of one cell covered by at least half of their samples. The pen is
// an ellipse of half axes w and h: with x scaled by h and y by w it is the
// circle of radius w h.
std::vector<bool> rasterise(const std::vector<Stroke>& strokes, const Outlines& o) {
  auto scaled = [&](std::int64_t x, std::int64_t y) {
    return Point{divideRounded(Wide{x} * o.penHeight, 2 * kOne), divideRounded(Wide{y} * o.penWidth, 2 * kOne)};
  };
  std::vector<std::vector<Point>> lines;
  for (const Stroke& s : strokes) {
    std::vector<Point> line = centreLine(s);
    for (Point& p : line) p = scaled(p.x, p.y);
    lines.push_back(line);
  }
  std::int64_t reach = divideRounded(Wide{o.penWidth} * o.penHeight, 4 * kOne);
  Wide reach2 = Wide{reach} * reach;
  std::vector<bool> inside(kCell * kCell);
  for (int y = 0; y < kCell; ++y) {
    for (int x = 0; x < kCell; ++x) {
      int hits = 0;
      for (int j = 0; j < kSamples; ++j) {
        for (int i = 0; i < kSamples; ++i) {
          // Sample (i, j) at the centre of its 1/8-pixel square.
          Point p = scaled(x * kOne + (2 * i + 1) * kOne / (2 * kSamples),
                           y * kOne + (2 * j + 1) * kOne / (2 * kSamples));
          bool hit = false;
          for (const auto& line : lines) {
            for (std::size_t k = 0; k + 1 < line.size() && !hit; ++k) {
              hit = withinReach(p, line[k], line[k + 1], reach2);
            }
          }
          hits += hit;
        }
      }
      inside[static_cast<std::size_t>(y * kCell + x)] = hits * 2 >= kSamples * kSamples;
    }
  }
  return inside;
}

// Colour indices of one cell: bands of gold, the dark edge where the stroke
// ends to the right or below (the cell's own right and bottom edges count).
void shadeCell(const std::vector<bool>& inside, int cell, std::vector<int>& image) {
  auto in = [&](int x, int y) {
    return x < kCell && y < kCell && inside[static_cast<std::size_t>(y * kCell + x)];
  };
  for (int y = 0; y < kCell; ++y) {
    for (int x = 0; x < kCell; ++x) {
      int index = kBackground;
      if (in(x, y)) {
        bool edge = !in(x + 1, y) || !in(x, y + 1) || !in(x + 1, y + 1);
        index = edge ? kEdge : kRowShade[y];
      }
      image[static_cast<std::size_t>(y * kWidth + cell * kCell + x)] = index;
    }
  }
}

// The font image in its fixed layout: six zero bytes, screen descriptor at
// 6, colour table at 13, comment at 61, graphic control at 81, image
// descriptor at 89, minimum code size at 99, image data from 100, trailer.
std::vector<std::uint8_t> encodeFont(const std::vector<int>& image) {
  using namespace vok;
  runtime::ByteArray* bytes = runtime::newArray<std::uint8_t>(1 << 16);
  runtime::ByteCursor c;
  runtime::startCursor(c, bytes, 0);
  runtime::write24(c, 0);  // no signature: the reader does not look
  runtime::write24(c, 0);
  runtime::write16(c, kWidth);
  runtime::write16(c, kCell);
  runtime::write8(c, 0xB3);  // global table of 16, colour resolution 3
  runtime::write8(c, 0);     // background index
  runtime::write8(c, 0);     // aspect
  for (const auto& rgb : kColours) {
    for (std::uint8_t v : rgb) runtime::write8(c, v);
  }
  runtime::write8(c, 0x21);
  runtime::write8(c, 0xFE);
  runtime::write8(c, sizeof kComment - 1);
  for (const char* p = kComment; *p; ++p) runtime::write8(c, *p);
  runtime::write8(c, 0);
  for (int b : {0x21, 0xF9, 4, 0x01, 0, 0, kBackground, 0}) runtime::write8(c, b);
  runtime::write8(c, 0x2C);
  for (int v : {0, 0, kWidth, kCell}) runtime::write16(c, v);
  runtime::write8(c, 0);  // no local table, not interlaced
  runtime::write8(c, 4);  // minimum code size: 16 colours

  runtime::IntArray* symbols = runtime::newArray<std::int32_t>(static_cast<std::int32_t>(image.size()));
  for (std::size_t i = 0; i < image.size(); ++i) (*symbols)[static_cast<std::int32_t>(i)] = image[i];
  gif::SubBlockWriter* blocks = gif::createSubBlockWriter();
  gif::LzwEncoder* encoder = gif::createLzwEncoder();
  gif::startSubBlockWriter(*blocks, c);
  gif::startLzwEncoder(*encoder, *blocks, 16, 5);
  gif::encodeLzw(*encoder, *symbols, 0, symbols->count);
  gif::finishSubBlocks(*blocks);
  runtime::write8(c, 0x3B);
  if (c.position < 0) return {};
  return std::vector<std::uint8_t>(bytes->data, bytes->data + c.position);
}

bool writePreview(const std::vector<int>& image, const char* path, int scale) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", kWidth * scale, kCell * scale);
  for (int y = 0; y < kCell * scale; ++y) {
    for (int x = 0; x < kWidth * scale; ++x) {
      int index = image[static_cast<std::size_t>(y / scale * kWidth + x / scale)];
      static const std::uint8_t grey[3] = {0x30, 0x30, 0x38};
      const std::uint8_t* rgb = index == kBackground ? grey : kColours[index];
      std::fwrite(rgb, 1, 3, f);
    }
  }
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: fontgen OUTLINES OUTPUT.gif [PREVIEW.ppm SCALE]\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  Outlines outlines;
  std::string error = "cannot open";
  if (!in || !parseOutlines(in, outlines, error)) {
    std::fprintf(stderr, "fontgen: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::vector<int> image(static_cast<std::size_t>(kWidth * kCell), kBackground);
  for (int d = 0; d < kCells; ++d) {
    shadeCell(rasterise(outlines.digits[static_cast<std::size_t>(d)], outlines), d, image);
  }
  std::vector<std::uint8_t> gif = encodeFont(image);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (gif.empty() || !out || std::fwrite(gif.data(), 1, gif.size(), out) != gif.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "fontgen: cannot write %s\n", argv[2]);
    return 1;
  }
  if (argc == 5 && !writePreview(image, argv[3], std::atoi(argv[4]))) {
    std::fprintf(stderr, "fontgen: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
