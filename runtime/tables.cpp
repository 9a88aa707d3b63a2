#include "runtime/tables.h"

namespace vok::runtime {

namespace {

NoiseTable* installedNoise = nullptr;
SineTable* installedSine = nullptr;

}  // namespace

NoiseTable* buildNoiseTable() {
  NoiseTable* table = newArray<std::uint8_t>(kTableSize);
  if (!table) return nullptr;
  // A multiply-with-carry generator: bit 31 of the state takes part in
  // neither term, and the product stays below 2^62.
  std::uint64_t a = 12345;
  for (std::int32_t k = 0; k < kTableSize; k += 4) {
    a = (a & 0x7FFFFFFFu) * 2147474017u + (a >> 32);
    auto word = static_cast<std::uint32_t>(a);
    for (std::int32_t b = 0; b < 4; ++b) (*table)[k + b] = static_cast<std::uint8_t>(word >> (8 * b));
  }
  return table;
}

SineTable* buildSineTable() {
  SineTable* table = newArray<std::int16_t>(kTableSize);
  if (!table) return nullptr;
  // Bhaskara I's approximation 16x(pi - x) / (5pi^2 - 4x(pi - x)) in integer
  // form, one quarter computed and mirrored. The second quarter mirrors about
  // 32767 - j, so entries 16383 and 16384 are both the peak.
  for (std::int32_t j = 0; j < 16384; ++j) {
    std::int32_t a = j * (32768 - j);
    auto v = static_cast<std::int16_t>((8 * a) / ((0x50000000 - a) >> 14));
    (*table)[j] = v;
    (*table)[32767 - j] = v;
    (*table)[32768 + j] = static_cast<std::int16_t>(-v);
    (*table)[65535 - j] = static_cast<std::int16_t>(-v);
  }
  return table;
}

void installTables(NoiseTable* noise, SineTable* sine) {
  installedNoise = noise;
  installedSine = sine;
}

bool ensureTables() {
  if (installedNoise && installedSine) return true;
  NoiseTable* noise = buildNoiseTable();
  SineTable* sine = buildSineTable();
  if (!noise || !sine) return false;
  installTables(noise, sine);
  return true;
}

const NoiseTable& noiseTable() { return *installedNoise; }
const SineTable& sineTable() { return *installedSine; }

std::int32_t sine(std::uint32_t angle) { return installedSine->data[angle & 0xFFFF]; }

std::int32_t cosine(std::uint32_t angle) { return installedSine->data[(angle + 0x4000) & 0xFFFF]; }

std::int32_t noiseWord(std::uint32_t index) {
  std::uint32_t k = (2 * index) & 0xFFFF;
  const std::uint8_t* bytes = installedNoise->data;
  return bytes[k] + 256 * bytes[k + 1];
}

std::int32_t noiseByte(std::uint32_t index) { return installedNoise->data[index & 0xFFFF]; }

void seedNoiseCursor(std::int32_t& cursor, std::int32_t seed) { cursor = seed % kTableSize; }

// A cursor outside 0..65535 (a negative seed gives one) is read as its low
// 16 bits, so that no reader ever leaves the table.
std::int32_t nextNoiseByte(std::int32_t& cursor) {
  std::int32_t at = cursor & 0xFFFF;
  std::int32_t b = installedNoise->data[at];
  cursor = (at + 1) & 0xFFFF;
  return b;
}

std::int32_t nextNoiseWord(std::int32_t& cursor) {
  if (cursor < 0 || cursor >= 0xFFFE) cursor = 0;
  const std::uint8_t* bytes = installedNoise->data;
  std::int32_t w = 256 * bytes[cursor] + bytes[cursor + 1];
  cursor += 2;
  return w;
}

std::int32_t rescale(std::int32_t a) { return a >= 0 ? (a + 16383) / 32767 : (a - 16383) / 32767; }

std::int32_t isqrt(std::int32_t x) {
  if (x <= 0) return 0;
  // Digit-by-digit restoring root in unsigned arithmetic, so that every
  // non-negative 32-bit input is in range; the small start bit halves the
  // work for inputs up to 65535.
  auto rest = static_cast<std::uint32_t>(x);
  std::uint32_t bit = rest > 0xFFFF ? 0x40000000u : 0x4000u;
  std::uint32_t res = 0;
  while (bit != 0) {
    std::uint32_t t = res + bit;
    if (rest >= t) {
      rest -= t;
      res = t + bit;
    }
    res >>= 1;
    bit >>= 2;
  }
  return static_cast<std::int32_t>(res);
}

Pixel hsvToPixel(std::int32_t h, std::int32_t s, std::int32_t v) {
  if (s == 0) return v * 0x010101;
  std::int32_t sector = h / 43;
  std::int32_t rem = h - 43 * sector;
  std::int32_t p = ((255 - s) * v) >> 8;
  std::int32_t q = ((255 - ((rem * 6 * s) >> 8)) * v) >> 8;
  std::int32_t t = ((255 - (((255 - rem * 6) * s) >> 8)) * v) >> 8;
  std::int32_t r, g, b;
  switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  return r | g << 8 | b << 16;
}

}  // namespace vok::runtime
