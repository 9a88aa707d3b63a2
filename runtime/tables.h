// Process-wide lookup tables and the integer helpers of the procedural graphics.
//
// `SineTable`: 65536 signed 16-bit samples of one sine period, amplitude 32767,
// indexed by angle (65536 to a turn). `NoiseTable`: 65536 pseudo-random bytes
// from a fixed seed, the same on every run. Start-up builds both (noise first)
// and installs them with `installTables`; afterwards they are read-only and may
// be read from any thread without locks. Reading before installation is a
// programming error (null table).
//
// Everything is integer arithmetic: `/` truncates toward zero, `>>` on signed
// values is arithmetic. No function here reports failure except the
// allocating ones, which return nullptr when memory cannot be had.
#pragma once

#include <cstdint>

#include "runtime/array.h"

namespace vok::runtime {

using NoiseTable = ByteArray;
using SineTable = ShortArray;
using Pixel = std::int32_t;

constexpr std::int32_t kTableSize = 65536;

NoiseTable* buildNoiseTable();
SineTable* buildSineTable();
void installTables(NoiseTable* noise, SineTable* sine);
// Builds and installs both tables once; later calls do nothing. For tests,
// tools and benchmarks that need the tables without the whole start-up.
// Returns false when memory could not be had.
bool ensureTables();

const NoiseTable& noiseTable();
const SineTable& sineTable();

std::int32_t sine(std::uint32_t angle);
std::int32_t cosine(std::uint32_t angle);
std::int32_t noiseWord(std::uint32_t index);
std::int32_t noiseByte(std::uint32_t index);

// A noise cursor is a position 0..65535 kept by the caller; one thread only.
// The seed's remainder keeps its sign, so a negative seed gives a negative
// cursor; the readers never leave the table whatever the cursor holds:
// nextNoiseByte reads a cursor outside 0..65535 as its low 16 bits, and
// nextNoiseWord restarts a negative one at 0, as it does from 0xFFFE.
void seedNoiseCursor(std::int32_t& cursor, std::int32_t seed);
std::int32_t nextNoiseByte(std::int32_t& cursor);
// Big-endian pair, the opposite order from noiseWord; restarts at 0 from 0xFFFE.
std::int32_t nextNoiseWord(std::int32_t& cursor);

// Nearest integer to a / 32767; |a| < 2^31 - 16383.
std::int32_t rescale(std::int32_t a);
// floor(sqrt(x)) for every non-negative x; 0 for negative x.
std::int32_t isqrt(std::int32_t x);
// h, s, v in 0..255; red in bits 0-7, green 8-15, blue 16-23, top byte 0.
Pixel hsvToPixel(std::int32_t h, std::int32_t s, std::int32_t v);

}  // namespace vok::runtime
