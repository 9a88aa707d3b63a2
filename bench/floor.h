// The blit floor of the bench/ programs: the rows of an 8-pixel-wide sprite
// copied into the 320-wide frame buffer as they are, with no blending and
// the widest copy the CPU has: with AVX2 one 32-byte load and one store per
// row, all eight rows loaded before the first store (as our blit's own fast
// path does), with SSE2 two 16-byte halves, elsewhere memcpy. What is left is the cost of moving
// the bytes, which a transparent blit, loading the destination as well,
// cannot go below; a floor copied with narrower or fewer overlapped moves than
// the blit would let the blit pass under it and measure the floor's code.
//
// Used on the benchmark's thread; the choice of copy is made on the first
// call of floorCopy and never changes. The caller clips: rows is 1 to 8 and
// every row lies in the frame.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vok::bench {

using FloorCopy = void (*)(const std::int32_t* source, std::int32_t* destination, std::int32_t rows);

namespace floor_detail {

constexpr std::int32_t kStride = 320;

inline void copyPlain(const std::int32_t* s, std::int32_t* d, std::int32_t rows) {
  for (std::int32_t r = 0; r < rows; ++r) std::memcpy(d + r * kStride, s + r * 8, 8 * sizeof(std::int32_t));
}

#if defined(__x86_64__)

__attribute__((target("avx2"))) inline void copyAvx2(const std::int32_t* s, std::int32_t* d, std::int32_t rows) {
  if (rows == 8) {
    __m256i row[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) row[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + r * 8));
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + r * kStride), row[r]);
    return;
  }
  for (std::int32_t r = 0; r < rows; ++r) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + r * kStride),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + r * 8)));
  }
}

inline void copySse2(const std::int32_t* s, std::int32_t* d, std::int32_t rows) {
  for (std::int32_t r = 0; r < rows; ++r) {
    const auto* from = reinterpret_cast<const __m128i*>(s + r * 8);
    auto* to = reinterpret_cast<__m128i*>(d + r * kStride);
    __m128i low = _mm_loadu_si128(from), high = _mm_loadu_si128(from + 1);
    _mm_storeu_si128(to, low);
    _mm_storeu_si128(to + 1, high);
  }
}

#endif  // __x86_64__

}  // namespace floor_detail

inline FloorCopy floorCopy() {
#if defined(__x86_64__)
  static const FloorCopy chosen = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? floor_detail::copyAvx2 : floor_detail::copySse2;
  }();
  return chosen;
#else
  return floor_detail::copyPlain;
#endif
}

}  // namespace vok::bench
