// Exact arithmetic for tools/fontgen: fixed-point numbers, an integer square
// root and CORDIC rotations, so that the font image it draws is the same
// bytes on every machine and compiler, whatever their floating point and
// maths library do.
//
// Lengths are Q20 (units of 2^-20 pixel) in 64-bit integers; angles are Q30
// radians and directions Q30 unit vectors. Every operation is integer
// arithmetic whose result C++20 defines exactly (signed right shifts are
// arithmetic), rounded where stated. Pure functions, any thread; callers keep
// values in the ranges given, which fontgen's cells (a few dozen pixels) stay
// far inside.
#pragma once

#include <cstdint>

namespace vok::fontgen {

using Wide = __int128;

constexpr int kLengthBits = 20;
constexpr std::int64_t kOne = std::int64_t{1} << kLengthBits;  // one pixel
constexpr int kAngleBits = 30;
constexpr std::int64_t kUnit = std::int64_t{1} << kAngleBits;  // 1.0 for directions
constexpr std::int64_t kHalfPi = 1686629713;                   // pi / 2, Q30

// The largest integer whose square is at most n.
constexpr std::int64_t squareRoot(Wide n) {
  if (n <= 0) return 0;
  Wide x = n;
  Wide y = (x + 1) / 2;
  while (y < x) {  // Newton's step from above: falls to the floor and stops
    x = y;
    y = (x + n / x) / 2;
  }
  return static_cast<std::int64_t>(x);
}

// num / den rounded to the nearest integer, halves away from zero; den != 0.
constexpr std::int64_t divideRounded(Wide num, Wide den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  Wide q = num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
  return static_cast<std::int64_t>(q);
}

// atan(2^-i) in Q30 radians.
constexpr std::int64_t kArcTangents[31] = {
    843314857, 497837829, 263043837, 133525159, 67021687, 33543516, 16775851, 8388437,
    4194283,   2097149,   1048576,   524288,    262144,   131072,   65536,    32768,
    16384,     8192,      4096,      2048,      1024,     512,      256,      128,
    64,        32,        16,        8,         4,        2,        1};
// The product of 1 / sqrt(1 + 2^-2i) over those steps, Q30: what undoes the
// lengthening of the rotation steps.
constexpr std::int64_t kCordicGain = 652032874;

struct Direction {
  std::int64_t x = 0;  // Q30
  std::int64_t y = 0;
};

// The angle of the vector (x, y) from the x axis, in (-pi, pi], Q30; (x, y)
// of magnitude at most 2^31 and not both 0.
constexpr std::int64_t angleOf(std::int64_t x, std::int64_t y) {
  std::int64_t angle = 0;
  if (x < 0) {  // a quarter turn first, so that the steps below converge
    std::int64_t t = x;
    if (y >= 0) {
      x = y;
      y = -t;
      angle = kHalfPi;
    } else {
      x = -y;
      y = t;
      angle = -kHalfPi;
    }
  }
  for (int i = 0; i < 31; ++i) {
    std::int64_t nx = y > 0 ? x + (y >> i) : x - (y >> i);
    std::int64_t ny = y > 0 ? y - (x >> i) : y + (x >> i);
    angle += y > 0 ? kArcTangents[i] : -kArcTangents[i];
    x = nx;
    y = ny;
  }
  return angle;
}

// The unit vector d turned by angle (Q30 radians, |angle| below 2 pi).
constexpr Direction turned(Direction d, std::int64_t angle) {
  while (angle > kHalfPi) {  // quarter turns, exact, until the steps can reach the rest
    d = Direction{-d.y, d.x};
    angle -= kHalfPi;
  }
  while (angle < -kHalfPi) {
    d = Direction{d.y, -d.x};
    angle += kHalfPi;
  }
  std::int64_t x = divideRounded(Wide{d.x} * kCordicGain, kUnit);
  std::int64_t y = divideRounded(Wide{d.y} * kCordicGain, kUnit);
  for (int i = 0; i < 31; ++i) {
    bool up = angle >= 0;
    std::int64_t nx = up ? x - (y >> i) : x + (y >> i);
    std::int64_t ny = up ? y + (x >> i) : y - (x >> i);
    angle -= up ? kArcTangents[i] : -kArcTangents[i];
    x = nx;
    y = ny;
  }
  return Direction{x, y};
}

// A decimal number such as "-4", "28.5" or "3.25" as a Q20 length, rounded
// to the nearest unit; false when text is not one.
inline bool parseLength(const char* text, std::int64_t& out) {
  bool negative = *text == '-';
  if (negative || *text == '+') ++text;
  std::int64_t whole = 0;
  int digits = 0;
  for (; *text >= '0' && *text <= '9'; ++text, ++digits) {
    if (whole > (std::int64_t{1} << 40)) return false;
    whole = whole * 10 + (*text - '0');
  }
  std::int64_t fraction = 0;
  std::int64_t scale = 1;
  if (*text == '.') {
    for (++text; *text >= '0' && *text <= '9'; ++text, ++digits) {
      if (scale < std::int64_t{1000000000000}) {
        fraction = fraction * 10 + (*text - '0');
        scale *= 10;
      }
    }
  }
  if (digits == 0 || *text != '\0') return false;
  std::int64_t value = whole * kOne + divideRounded(Wide{fraction} * kOne, scale);
  out = negative ? -value : value;
  return true;
}

}  // namespace vok::fontgen
