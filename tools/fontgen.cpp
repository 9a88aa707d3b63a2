// fontgen: draws the gold digit font from its outlines (assets/digits.txt)
// and writes the font image, a GIF89a stream in the exact layout the runtime
// embeds. With a third argument it also writes a PPM preview of the image at
// that scale, the transparent background shown in grey.
//
//   fontgen OUTLINES OUTPUT.gif [PREVIEW.ppm SCALE]
//
// The output depends on nothing but the outlines, so the committed font image
// can be checked against a fresh run. Exit status 1 with one line on standard
// error when the outlines cannot be read.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gif/lzw.h"
#include "runtime/array.h"
#include "runtime/cursor.h"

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

struct Point {
  double x, y;
};

struct Vertex {
  Point at;
  double radius;  // corner rounding on the centre line; 0 for a plain corner
};

struct Stroke {
  std::vector<Vertex> points;
  bool closed;
};

struct Outlines {
  double penWidth = 0, penHeight = 0;
  std::vector<std::vector<Stroke>> digits = std::vector<std::vector<Stroke>>(kCells);
};

bool parseVertex(const std::string& word, Vertex& v) {
  v.radius = 0;
  return std::sscanf(word.c_str(), "%lf,%lf/%lf", &v.at.x, &v.at.y, &v.radius) >= 2;
}

bool parseOutlines(std::istream& in, Outlines& out, std::string& error) {
  std::string line;
  int current = -1;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword) || keyword[0] == '#') continue;
    if (keyword == "pen") {
      words >> out.penWidth >> out.penHeight;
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

Point along(Point from, Point to, double distance) {
  double dx = to.x - from.x, dy = to.y - from.y;
  double length = std::hypot(dx, dy);
  return {from.x + dx / length * distance, from.y + dy / length * distance};
}

// The arc that rounds the corner at b between the lines from a and to c,
// as points from its start on ab to its end on bc.
void appendCorner(Point a, Point b, Point c, double radius, std::vector<Point>& out) {
  double ux = a.x - b.x, uy = a.y - b.y, vx = c.x - b.x, vy = c.y - b.y;
  double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  double angle = std::acos(std::fmax(-1.0, std::fmin(1.0, (ux * vx + uy * vy) / (lu * lv))));
  if (radius <= 0 || angle < 1e-6 || angle > M_PI - 1e-6) {
    out.push_back(b);
    return;
  }
  double tangent = std::fmin(radius / std::tan(angle / 2), std::fmin(lu, lv));
  double r = tangent * std::tan(angle / 2);
  Point start = along(b, a, tangent), end = along(b, c, tangent);
  double bx = ux / lu + vx / lv, by = uy / lu + vy / lv;
  double bl = std::hypot(bx, by);
  double centreDistance = r / std::sin(angle / 2);
  Point centre{b.x + bx / bl * centreDistance, b.y + by / bl * centreDistance};
  double a0 = std::atan2(start.y - centre.y, start.x - centre.x);
  double a1 = std::atan2(end.y - centre.y, end.x - centre.x);
  double sweep = a1 - a0;
  while (sweep > M_PI) sweep -= 2 * M_PI;
  while (sweep < -M_PI) sweep += 2 * M_PI;
  const int steps = 24;
  for (int i = 0; i <= steps; ++i) {
    double t = a0 + sweep * i / steps;
    out.push_back({centre.x + r * std::cos(t), centre.y + r * std::sin(t)});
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

double segmentDistance(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
  t = std::fmax(0.0, std::fmin(1.0, t));
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Pixels of one cell covered by at least half of their samples. The pen is
// an ellipse: in coordinates scaled by its half axes it is the unit circle.
std::vector<bool> rasterise(const std::vector<Stroke>& strokes, const Outlines& o) {
  std::vector<std::vector<Point>> lines;
  double sx = 2 / o.penWidth, sy = 2 / o.penHeight;
  for (const Stroke& s : strokes) {
    std::vector<Point> line = centreLine(s);
    for (Point& p : line) p = {p.x * sx, p.y * sy};
    lines.push_back(line);
  }
  std::vector<bool> inside(kCell * kCell);
  for (int y = 0; y < kCell; ++y) {
    for (int x = 0; x < kCell; ++x) {
      int hits = 0;
      for (int j = 0; j < kSamples; ++j) {
        for (int i = 0; i < kSamples; ++i) {
          Point p{(x + (i + 0.5) / kSamples) * sx, (y + (j + 0.5) / kSamples) * sy};
          bool hit = false;
          for (const auto& line : lines) {
            for (std::size_t k = 0; k + 1 < line.size() && !hit; ++k) {
              hit = segmentDistance(p, line[k], line[k + 1]) <= 1.0;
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
