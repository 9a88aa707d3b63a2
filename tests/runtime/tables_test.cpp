/*
 * Pins lookup tables and integer arithmetic to exact values, so that a change in rounding, sign or
 * wrap-around fails a named row. Tests that read the noise or sine table use a fixture that has
 * the tables ready first, while the rescale, square root and colour tests need no setup. The last
 * test allocates arrays inside a block list scope.
 */
#include "runtime/tables.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <numeric>

namespace vok::runtime {
namespace {

class TablesTest : public ::testing::Test {
 protected:
  // Runs before every test of the fixture, so ensureTables has to succeed on repeated calls too. A
  // fatal failure here makes gtest skip the test body, so no test reads tables that are not ready.
  void SetUp() override { ASSERT_TRUE(ensureTables()); }
};

TEST_F(TablesTest, NoiseBytesAndSum) {
  const NoiseTable& noise = noiseTable();
  ASSERT_EQ(noise.count, 65536);
  const std::uint8_t head[] = {0x99, 0xCF, 0xE9, 0x78, 0x15, 0x0B, 0xC7, 0x9B};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(noise[i], head[i]) << "byte " << i;
  const std::uint8_t tail[] = {0x08, 0x8F, 0x64, 0x26};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(noise[65532 + i], tail[i]) << "byte " << 65532 + i;
  // The sum covers the bytes between head and tail, though it would not notice two of them
  // swapped. It cannot overflow an int: 65536 * 255 is 16711680.
  EXPECT_EQ(std::accumulate(noise.begin(), noise.end(), 0), 8359995);
}

// The 65536 entries span one full turn with a peak of 32767. They are not exact sines: at 8192, an
// eighth of a turn, the exact value is about 23170, but 23130 is wanted. Callers get these values,
// so a more accurate formula would fail here.
TEST_F(TablesTest, SineEntries) {
  const struct {
    int index;
    int want;
  } cases[] = {{0, 0},         {1, 3},          {2, 6},          {100, 319},     {4096, 12568},
               {8192, 23130},  {12288, 30247},  {16383, 32767},  {16384, 32767}, {32766, 3},
               {32767, 0},     {32768, 0},      {32769, -3},     {49151, -32767}, {49152, -32767},
               {65535, 0}};
  for (const auto& c : cases) EXPECT_EQ(sineTable()[c.index], c.want) << "SineTable[" << c.index << "]";
}


// Angles are taken modulo 65536, so 0x14000 reads entry 0x4000. Cosine is sine a quarter turn
// ahead: 0x8000 + 0x4000 is 0xC000, entry 49152, which holds -32767.
TEST_F(TablesTest, SineAndCosineMaskTheAngle) {
  const struct {
    const char* what;
    std::int32_t got, want;
  } cases[] = {
      {"sine(0x14000)", sine(0x14000), 32767},
      {"sine(0xFFFFC000)", sine(0xFFFFC000u), -32767},
      {"sine(0x4000)", sine(0x4000), 32767},
      {"cosine(0)", cosine(0), 32767},
      {"cosine(0x4000)", cosine(0x4000), 0},
      {"cosine(0x8000)", cosine(0x8000), -32767},
      {"cosine(0xFFFFC000)", cosine(0xFFFFC000u), 0},  // (angle + 0x4000) wraps in 32 bits
      {"cosine(0x1C000)", cosine(0x1C000), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Covers all 32768 pairs, where the spot checks cover a few. For k 16384 the pair is 32767 and, at
// entry 49152, -32767.
TEST_F(TablesTest, SecondHalfNegatesTheFirst) {
  for (int k = 0; k < 32768; ++k) {
    ASSERT_EQ(sineTable()[32768 + k], -sineTable()[k]) << "k " << k;
    ASSERT_LE(sineTable()[k], 32767) << "k " << k;
  }
}

// noiseWord(i) joins bytes 2i and 2i + 1 with the lower address as the low byte, so 99 CF gives
// 0xCF99. noiseByte wraps its index: 0x10007 reads byte 7.
TEST_F(TablesTest, NoiseReaders) {
  const struct {
    const char* what;
    std::int32_t got, want;
  } cases[] = {
      {"noiseWord(0)", noiseWord(0), 0xCF99},
      {"noiseWord(1)", noiseWord(1), 0x78E9},
      {"noiseWord(32768)", noiseWord(32768), 0xCF99},  // 2i is taken modulo 65536
      {"noiseWord(32767)", noiseWord(32767), 0x2664},   // the last pair, bytes 65534 and 65535
      {"noiseWord(0xFFFFFFFF)", noiseWord(0xFFFFFFFFu), 0x2664},
      {"noiseByte(0)", noiseByte(0), 0x99},
      {"noiseByte(65535)", noiseByte(65535), 0x26},
      {"noiseByte(65536)", noiseByte(65536), 0x99},
      {"noiseByte(0x10007)", noiseByte(0x10007), 0x9B},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << std::hex << c.what;
}

// Unlike noiseWord, the cursor reader puts the first byte high: 99 CF gives 0x99CF. A word read
// from 0xFFFE restarts at 0 even though two bytes are left there. Out of range, a byte read wraps
// the cursor (-1 reads byte 65535), but a word read restarts at 0.
TEST_F(TablesTest, NoiseCursors) {
  const struct {
    const char* what;
    std::int32_t start;
    bool word;
    std::int32_t want, wantCursor;
  } cases[] = {
      {"byte at 0", 0, false, 0x99, 1},
      {"byte at 65535", 65535, false, 0x26, 0},
      {"word at 0", 0, true, 0x99CF, 2},
      {"word at 1", 1, true, 0xCFE9, 3},
      {"word at 0xFFFD", 0xFFFD, true, 0x8F64, 0xFFFF},
      {"word at 0xFFFE restarts", 0xFFFE, true, 0x99CF, 2},
      {"word at 0xFFFF restarts", 0xFFFF, true, 0x99CF, 2},
      // Outside the table the readers stay inside it.
      {"byte at 65536", 65536, false, 0x99, 1},
      {"byte at -1", -1, false, 0x26, 0},
      {"word at -5", -5, true, 0x99CF, 2},
      {"word at 70000", 70000, true, 0x99CF, 2},
  };
  for (const auto& c : cases) {
    std::int32_t cursor = c.start;
    std::int32_t got = c.word ? nextNoiseWord(cursor) : nextNoiseByte(cursor);
    EXPECT_EQ(got, c.want) << std::hex << c.what;
    EXPECT_EQ(cursor, c.wantCursor) << std::hex << c.what << ": cursor";
  }
}

// The seed is reduced to its remainder by 65536 and keeps its sign: 70000 gives 4464 and -70000
// gives -4464. Cursors can therefore be negative, which the readers have to cope with.
TEST_F(TablesTest, SeedNoiseCursor) {
  const struct {
    std::int32_t seed, want;
  } cases[] = {{70000, 4464}, {65536, 0}, {0, 0}, {65535, 65535}, {-1, -1}, {-70000, -4464}, {INT_MAX, 65535}};
  for (const auto& c : cases) {
    // A nonzero start value proves that seeds giving 0 really write the cursor.
    std::int32_t cursor = 12;
    seedNoiseCursor(cursor, c.seed);
    EXPECT_EQ(cursor, c.want) << "seed " << c.seed;
  }
}

// Division by 32767 to the nearest integer, symmetric about zero: 16383 is just under half and
// gives 0, 16384 gives 1. INT_MAX - 16383 is the largest input to which 16383 can be added without
// overflow.
TEST(Rescale, RoundsToNearest) {
  const struct {
    std::int32_t a, want;
  } cases[] = {{0, 0},       {16383, 0},  {16384, 1},  {-16383, 0},     {-16384, -1},       {49150, 1},
               {49151, 2},   {32767, 1},  {-32767, -1}, {2 * 32767, 2}, {-2 * 32767, -2},   {50 * 32767, 50},
               {-50 * 32767, -50}, {4999999, 153}, {INT_MAX - 16383, 65538}, {-(INT_MAX - 16383), -65538}};
  for (const auto& c : cases) EXPECT_EQ(rescale(c.a), c.want) << "rescale(" << c.a << ")";
}

// The root is rounded down, and negative input gives 0. 46340 squared is 2147395600, the largest
// square an int32 holds, so INT_MAX also gives 46340.
TEST(Isqrt, Cases) {
  const struct {
    std::int32_t x, want;
  } cases[] = {{0, 0},          {1, 1},          {2, 1},          {3, 1},          {4, 2},
               {65535, 255},    {65536, 256},    {65537, 256},    {6500000, 2549}, {1073741823, 32767},
               {1073741824, 32768}, {2147395599, 46339}, {2147395600, 46340}, {INT_MAX, 46340},
               {-7, 0},         {-1, 0},         {INT_MIN, 0}};
  for (const auto& c : cases) EXPECT_EQ(isqrt(c.x), c.want) << "isqrt(" << c.x << ")";
}

// floor(sqrt(x)) on both sides of every square up to 2^31 - 1.
TEST(Isqrt, EverySquareBoundary) {
  // k is 64-bit because the loop ends by computing 46341 * 46341, which is 2147488281 and does not
  // fit in 32 bits.
  for (std::int64_t k = 1; k * k <= INT_MAX; ++k) {
    auto square = static_cast<std::int32_t>(k * k);
    ASSERT_EQ(isqrt(square), k) << "isqrt(" << square << ")";
    ASSERT_EQ(isqrt(square - 1), k - 1) << "isqrt(" << square - 1 << ")";
  }
}

// Hue runs round the circle in 0..255, and red sits in the low byte: hue 0 gives 0x0000FF, 86
// green and 172 blue. With saturation 0 the hue has no effect, so value 77 gives 0x4D in all three
// channels.
TEST(HsvToPixel, Cases) {
  const struct {
    std::int32_t h, s, v;
    std::uint32_t want;
  } cases[] = {
      {0, 255, 255, 0x0000FF},   {43, 255, 255, 0x00FFFE}, {128, 255, 200, 0xC5C800}, {255, 255, 255, 0x0F00FF},
      {10, 0, 77, 0x4D4D4D},     {0, 0, 255, 0xFFFFFF},    {200, 0, 0, 0x000000},     {86, 255, 255, 0x00FF00},
      {129, 255, 255, 0xFFFE00}, {172, 255, 255, 0xFF0000}, {215, 255, 255, 0xFE00FF}, {42, 255, 255, 0x00FCFF},
      {0, 128, 200, 0x6364C8},   {41, 255, 200, 0x00C0C8},  {93, 255, 250, 0x29FA00},  {145, 255, 250, 0xFA9C00},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(hsvToPixel(c.h, c.s, c.v)), c.want)
        << std::hex << "hsvToPixel(" << std::dec << c.h << ", " << c.s << ", " << c.v << ")";
  }
}

TEST(NewArray, ZeroFilledAndCounted) {
  BlockList memory;
  BlockListScope scope(memory);
  IntArray* ints = newArray<std::int32_t>(1000);
  ASSERT_NE(ints, nullptr);
  EXPECT_EQ(ints->count, 1000);
  for (std::int32_t v : *ints) ASSERT_EQ(v, 0);
  // Length 0 gives a real array with count 0, while a negative length gives null, so callers can
  // tell the two apart.
  ShortArray* none = newArray<std::int16_t>(0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->count, 0);
  EXPECT_EQ(newArray<std::uint8_t>(-1), nullptr);
}

}  // namespace
}  // namespace vok::runtime
