#include "runtime/tables.h"

#include <gtest/gtest.h>

#include <numeric>

namespace vok::runtime {
namespace {

class TablesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ensureTables()); }
};

TEST_F(TablesTest, NoiseBytesAndSum) {
  const NoiseTable& noise = noiseTable();
  ASSERT_EQ(noise.count, 65536);
  const std::uint8_t head[] = {0x99, 0xCF, 0xE9, 0x78, 0x15, 0x0B, 0xC7, 0x9B};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(noise[i], head[i]) << "byte " << i;
  const std::uint8_t tail[] = {0x08, 0x8F, 0x64, 0x26};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(noise[65532 + i], tail[i]) << "byte " << 65532 + i;
  EXPECT_EQ(std::accumulate(noise.begin(), noise.end(), 0), 8359995);
}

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

}  // namespace
}  // namespace vok::runtime
