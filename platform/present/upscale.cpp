// Integer nearest upscaling (contract in upscale.h).
#include "platform/present/upscale.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VOK_UPSCALE_X86 1
#endif

namespace vok::platform {
namespace {

void replicatePortable(const std::uint32_t* src, int count, int scale, std::uint32_t* dst) {
  for (int i = 0; i < count; ++i) {
    std::uint32_t p = src[i];
    for (int j = 0; j < scale; ++j) *dst++ = p;
  }
}

#if VOK_UPSCALE_X86

// Pixels from `first` on whose wide stores would run past the row's end; the
// portable loop finishes them. Each pixel's stores may spill into the next
// pixel's place, which that pixel then overwrites.
int firstUnsafe(int count, int scale, int lanes) {
  // The stores come in whole vectors, so a pixel's span is scale rounded up to a multiple of
  // lanes: with 4 lanes, scale 3 gives 4 and scale 5 gives 8.
  int span = (scale + lanes - 1) / lanes * lanes;  // pixels one source pixel's stores cover
  // Keeps the subtraction below from going negative: division truncates toward zero, so one pixel
  // at scale 3 with 4 lanes would give -1 / 3 + 1 = 1 and store 4 pixels into a row of 3.
  if (count * scale < span) return 0;
  // With 10 pixels, scale 3 and 4 lanes: (30 - 4) / 3 + 1 = 9. Pixel 8 stores to places 24-27 of
  // 30; pixel 9 would reach place 30, one past the end.
  int safe = (count * scale - span) / scale + 1;  // pixels i with i * scale + span <= count * scale
  return safe > count ? count : safe;
}

void replicateSse2(const std::uint32_t* src, int count, int scale, std::uint32_t* dst) {
  int i = 0;
  if (scale == 2) {
    // Each turn writes exactly 8 pixels for 4 read, so nothing spills: a b c d becomes a a b b,
    // then c c d d. The up to 3 pixels left over go to the portable loop.
    for (; i + 4 <= count; i += 4) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_unpacklo_epi32(v, v));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i + 4), _mm_unpackhi_epi32(v, v));
    }
  } else {
    int end = firstUnsafe(count, scale, 4);
    for (; i < end; ++i) {
      __m128i v = _mm_set1_epi32(static_cast<int>(src[i]));
      std::uint32_t* out = dst + static_cast<std::ptrdiff_t>(i) * scale;
      // At scale 5 the stores start at 0 and 4, and the last 3 pixels written belong to the next
      // source pixel, so pixels must be taken in ascending order.
      for (int j = 0; j < scale; j += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), v);
    }
  }
  replicatePortable(src + i, count - i, scale, dst + static_cast<std::ptrdiff_t>(i) * scale);
}

// The target attribute allows AVX2 instructions in this function alone, whatever the build's
// baseline. A CPU without them stops at an illegal instruction, so callers must settle the kernel
// first.
__attribute__((target("avx2"))) void replicateAvx2(const std::uint32_t* src, int count, int scale,
                                                    std::uint32_t* dst) {
  int i = 0;
  // A permutation across the whole register is used because the 256-bit unpack instructions work
  // within each 128-bit half and would give 0 0 1 1 4 4 5 5.
  if (scale == 2) {
    for (; i + 8 <= count; i += 8) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
      // Lanes 0-3 doubled, then 4-7 doubled.
      __m256i lo = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
      __m256i hi = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i), lo);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i + 8), hi);
    }
  } else {
    int end = firstUnsafe(count, scale, 8);
    for (; i < end; ++i) {
      __m256i v = _mm256_set1_epi32(static_cast<int>(src[i]));
      std::uint32_t* out = dst + static_cast<std::ptrdiff_t>(i) * scale;
      for (int j = 0; j < scale; j += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), v);
    }
  }
  replicatePortable(src + i, count - i, scale, dst + static_cast<std::ptrdiff_t>(i) * scale);
}

#endif

UpscaleKernel chooseKernel() {
#if VOK_UPSCALE_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return UpscaleKernel::avx2;
  if (__builtin_cpu_supports("sse2")) return UpscaleKernel::sse2;
#endif
  return UpscaleKernel::portable;
}

}  // namespace

UpscaleKernel bestUpscaleKernel() {
  static const UpscaleKernel best = chooseKernel();
  return best;
}

bool upscaleKernelRuns(UpscaleKernel kernel) {
  UpscaleKernel best = bestUpscaleKernel();
  switch (kernel) {
    case UpscaleKernel::portable: return true;
    // The kernels form a ladder: a CPU chosen for AVX2 runs SSE2 as well.
    case UpscaleKernel::sse2: return best != UpscaleKernel::portable;
    case UpscaleKernel::avx2: return best == UpscaleKernel::avx2;
  }
  return false;
}

const char* upscaleKernelName(UpscaleKernel kernel) {
  switch (kernel) {
    case UpscaleKernel::portable: return "portable";
    case UpscaleKernel::sse2: return "sse2";
    case UpscaleKernel::avx2: return "avx2";
  }
  return "?";
}

void replicateRowWith(UpscaleKernel kernel, const std::uint32_t* src, int count, int scale, std::uint32_t* dst) {
  if (count <= 0 || scale <= 0) return;
  if (scale == 1) {
    std::memcpy(dst, src, static_cast<std::size_t>(count) * sizeof *dst);
    return;
  }
#if VOK_UPSCALE_X86
  if (kernel == UpscaleKernel::avx2) return replicateAvx2(src, count, scale, dst);
  if (kernel == UpscaleKernel::sse2) return replicateSse2(src, count, scale, dst);
#endif
  (void)kernel;
  replicatePortable(src, count, scale, dst);
}

void replicateRow(const std::uint32_t* src, int count, int scale, std::uint32_t* dst) {
  replicateRowWith(bestUpscaleKernel(), src, count, scale, dst);
}

void upscaleWith(UpscaleKernel kernel, const std::uint32_t* src, int srcStride, int width, int height, int scale,
                 std::uint32_t* dst, int dstStride) {
  if (width <= 0 || height <= 0 || scale <= 0) return;
  // Each output row is replicated afresh rather than copied from the one
  // above: stores alone, from a source row that stays in cache, beat a copy
  // that also reads 4 bytes for every 4 it writes.
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = src + static_cast<std::ptrdiff_t>(y) * srcStride;
    // Source row y fills output rows y * scale to y * scale + scale - 1: at scale 3, row 2 fills
    // rows 6 to 8. The offset is widened before multiplying so that it can't overflow an int.
    std::uint32_t* out = dst + static_cast<std::ptrdiff_t>(y) * scale * dstStride;
    for (int r = 0; r < scale; ++r) replicateRowWith(kernel, row, width, scale, out + static_cast<std::ptrdiff_t>(r) * dstStride);
  }
}

void upscale(const std::uint32_t* src, int srcStride, int width, int height, int scale, std::uint32_t* dst,
             int dstStride) {
  upscaleWith(bestUpscaleKernel(), src, srcStride, width, height, scale, dst, dstStride);
}

}  // namespace vok::platform
