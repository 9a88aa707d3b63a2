#include "runtime/array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VOK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOK_TEST_ASAN 1
#endif
#endif

namespace vok::runtime {
namespace {

constexpr std::size_t kMB = std::size_t{1} << 20;

// Resident bytes of this process.
std::size_t residentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  int read = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  return read == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Every byte of small blocks, and beyond a megabyte one byte in each 4 KB
// page and the last: reading a page never written takes no memory.
bool allZero(const std::uint8_t* p, std::size_t bytes) {
  std::size_t step = bytes <= kMB ? 1 : 4096;
  for (std::size_t i = 0; i < bytes; i += step) {
    if (p[i] != 0) return false;
  }
  return p[bytes - 1] == 0;
}

// Sizes on both sides of where blocks become mappings of their own (32 MB),
// and of the huge page (2 MB).
const std::size_t kSizes[] = {1,       63,          64,          4096,         kMB,          2 * kMB + 1,
                              32 * kMB - 1, 32 * kMB, 32 * kMB + 1, 35 * kMB + 5, 100 * kMB};

TEST(BlockList, BlocksAreZeroedAlignedAndApart) {
  BlockList memory;
  std::size_t total = 0;
  for (std::size_t bytes : kSizes) {
    auto* a = static_cast<std::uint8_t*>(memory.allocate(bytes));
    auto* b = static_cast<std::uint8_t*>(memory.allocate(bytes));
    ASSERT_NE(a, nullptr) << bytes << " bytes";
    ASSERT_NE(b, nullptr) << bytes << " bytes";
    total += 2 * bytes;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 64, 0u) << bytes << " bytes";
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 64, 0u) << bytes << " bytes";
    EXPECT_TRUE(allZero(a, bytes)) << bytes << " bytes";
    EXPECT_TRUE(allZero(b, bytes)) << bytes << " bytes";
    // Written at both ends, neither block reaches into the other.
    a[0] = a[bytes - 1] = 0xA5;
    b[0] = b[bytes - 1] = 0x5A;
    EXPECT_EQ(a[0], 0xA5) << bytes << " bytes";
    EXPECT_EQ(a[bytes - 1], 0xA5) << bytes << " bytes";
  }
  EXPECT_EQ(memory.bytesAllocated(), total);
}

// Memory a destroyed list gave back is zero again when a new list takes it.
TEST(BlockList, BlocksAfterADestroyedListAreZeroed) {
  for (std::size_t bytes : kSizes) {
    if (bytes > 40 * kMB) continue;  // writing it whole is all this case would add
    {
      BlockList used;
      auto* p = static_cast<std::uint8_t*>(used.allocate(bytes));
      ASSERT_NE(p, nullptr) << bytes << " bytes";
      std::memset(p, 0xC3, bytes);
    }
    BlockList fresh;
    auto* p = static_cast<std::uint8_t*>(fresh.allocate(bytes));
    ASSERT_NE(p, nullptr) << bytes << " bytes";
    EXPECT_TRUE(allZero(p, bytes)) << bytes << " bytes";
  }
}

// A huge claimed array takes memory only for the pages written: a few
// megabytes at most for a write in each of eight places (a huge page each).
TEST(BlockList, ClaimedBlocksCostOnlyThePagesWritten) {
  BlockList memory;
  BlockListScope scope(memory);
  constexpr std::size_t kClaimed = 512 * kMB;
  std::size_t before = residentBytes();
  ASSERT_GT(before, 0u);
  IntArray* pixels = newArray<std::int32_t>(static_cast<std::int32_t>(kClaimed / 4));
  ASSERT_NE(pixels, nullptr);
  std::size_t claimed = residentBytes();
  for (std::int32_t k = 0; k < 8; ++k) (*pixels)[k * (pixels->count / 8) + 12345] = k + 1;
  std::size_t written = residentBytes();
  EXPECT_LT(claimed, before + 8 * kMB) << "claiming " << kClaimed / kMB << " MB";
  EXPECT_LT(written, before + 8 * 2 * kMB + 8 * kMB) << "eight pixels written";
  for (std::int32_t k = 0; k < 8; ++k) EXPECT_EQ((*pixels)[k * (pixels->count / 8) + 12345], k + 1);
}

#if !defined(VOK_TEST_ASAN)
// AddressSanitizer keeps freed memory a while to catch late uses, so this
// holds only without it; its leak check at exit covers the release there.
TEST(BlockList, ADestroyedListGivesItsMemoryBack) {
  std::size_t before = residentBytes();
  ASSERT_GT(before, 0u);
  std::size_t full = 0;
  {
    BlockList memory;
    for (std::size_t bytes : {64 * kMB, 33 * kMB}) {
      void* p = memory.allocate(bytes);
      ASSERT_NE(p, nullptr) << bytes << " bytes";
      std::memset(p, 1, bytes);
    }
    full = residentBytes();
  }
  std::size_t after = residentBytes();
  EXPECT_GE(full, before + 96 * kMB) << "while the blocks are written";
  EXPECT_LT(after, before + 8 * kMB) << "after the list is destroyed";
}
#endif

// Data-segment bytes (VmData) of this process: what RLIMIT_DATA counts.
std::size_t dataBytes() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  unsigned long kb = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "VmData: %lu kB", &kb) == 1) break;
  }
  std::fclose(f);
  return kb * 1024;
}

TEST(BlockList, MemoryRefusedGivesNullptr) {
  BlockList memory;
  EXPECT_EQ(memory.allocate(SIZE_MAX), nullptr) << "SIZE_MAX bytes";
  EXPECT_EQ(memory.allocate(SIZE_MAX - 32), nullptr) << "SIZE_MAX - 32 bytes";
#if !defined(VOK_TEST_ASAN)
  // AddressSanitizer ends the process on a request it cannot serve, unless
  // told otherwise for the whole program.
  EXPECT_EQ(memory.allocate(std::size_t{1} << 50), nullptr) << "a petabyte";
  // Under a data limit a few megabytes above what the process uses: the
  // large block is refused, a small one still served.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_DATA, &saved), 0);
  std::size_t used = dataBytes();
  ASSERT_GT(used, 0u);
  rlimit tight = saved;
  tight.rlim_cur = used + 16 * kMB;
  if (saved.rlim_max != RLIM_INFINITY && tight.rlim_cur > saved.rlim_max) tight.rlim_cur = saved.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_DATA, &tight), 0);
  void* large = memory.allocate(64 * kMB);
  void* small = memory.allocate(4096);
  setrlimit(RLIMIT_DATA, &saved);
  EXPECT_EQ(large, nullptr) << "64 MB under a limit 16 MB above use";
  EXPECT_NE(small, nullptr) << "4 KB under the same limit";
  EXPECT_EQ(memory.bytesAllocated(), 4096u) << "only what was served counts";
#else
  EXPECT_EQ(memory.bytesAllocated(), 0u) << "only what was served counts";
#endif
}

}  // namespace
}  // namespace vok::runtime
