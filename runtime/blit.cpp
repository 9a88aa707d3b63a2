#include "runtime/blit.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define VOK_BLIT_X86 1
#endif

namespace vok::runtime {

namespace {

constexpr std::int32_t kSprite = 8;

// In 64 bits: positions and sizes anywhere in the 32-bit range neither wrap
// nor slip a rectangle from far outside back into the frame.
struct ClippedRect {
  std::int64_t sourceX, sourceY, width, height, destX, destY;
};

// Returns false when no pixel is covered.
bool clip(ClippedRect& r) {
  if (r.destX < 0) {
    r.width += r.destX;
    r.sourceX -= r.destX;
    r.destX = 0;
  }
  if (r.destY < 0) {
    r.height += r.destY;
    r.sourceY -= r.destY;
    r.destY = 0;
  }
  std::int64_t overX = r.destX + r.width - kFrameWidth;
  if (overX > 0) r.width -= overX;
  std::int64_t overY = r.destY + r.height - kFrameHeight;
  if (overY > 0) r.height -= overY;
  return r.height > 0 && r.width > 0;
}

// A clipped rectangle as two running pointers and its size.
struct Rows {
  const std::int32_t* source;
  std::int32_t* destination;
  std::int32_t sourceStride, width, height;
};

Rows rowsOf(const IntArray& source, std::int32_t sourceStride, const ClippedRect& r,
            IntArray& destination) {
  return Rows{source.data + r.sourceY * sourceStride + r.sourceX,
              destination.data + r.destY * kFrameWidth + r.destX, sourceStride,
              static_cast<std::int32_t>(r.width), static_cast<std::int32_t>(r.height)};
}

// Whether the pixels a copy reads and those it writes share no byte; the
// vector loops read a run of pixels before writing it, which only the plain
// loop's order makes right when they do.
bool disjoint(const std::int32_t* source, std::int32_t sourceStride, const std::int32_t* destination,
              std::int32_t width, std::int32_t height) {
  auto s = reinterpret_cast<std::uintptr_t>(source);
  auto d = reinterpret_cast<std::uintptr_t>(destination);
  std::uintptr_t sourceSpan = (std::uintptr_t(height - 1) * std::uintptr_t(sourceStride) + width) * 4;
  std::uintptr_t destSpan = (std::uintptr_t(height - 1) * kFrameWidth + width) * 4;
  return d + destSpan <= s || s + sourceSpan <= d;
}

inline std::int32_t transparent(std::int32_t s, std::int32_t d) { return s | ((s >> 31) & d); }

void transparentRowsPlain(const Rows& r) {
  const std::int32_t* s = r.source;
  std::int32_t* d = r.destination;
  for (std::int32_t row = 0; row < r.height; ++row) {
    for (std::int32_t c = 0; c < r.width; ++c) d[c] = transparent(s[c], d[c]);
    s += r.sourceStride;
    d += kFrameWidth;
  }
}

void opaqueRowsPlain(const Rows& r) {
  const std::int32_t* s = r.source;
  std::int32_t* d = r.destination;
  for (std::int32_t row = 0; row < r.height; ++row) {
    for (std::int32_t c = 0; c < r.width; ++c) d[c] = s[c];
    s += r.sourceStride;
    d += kFrameWidth;
  }
}

// The loops one BlitPath stands for: `sprite` for an unclipped 8 x 8
// rectangle (it goes to the plain loop itself when the pixels overlap),
// `bottom` for an 8 x 8 one cut by the bottom edge only, `rows` for any
// other; the last two are never given overlapping pixels.
using SpriteKernel = detail::SpriteLoop;
using RowsKernel = void (*)(const Rows& r);
struct Kernels {
  SpriteKernel sprite;
  RowsKernel rows;
  RowsKernel bottom;  // r.height 1..8 of the sprite's 8 rows
};

void spritePortable(const std::int32_t* s, std::int32_t sourceStride, std::int32_t* d) {
  transparentRowsPlain(Rows{s, d, sourceStride, kSprite, kSprite});
}

// a when take, else b, by arithmetic: the compiler would branch on it, and
// which way it goes differs from sprite to sprite.
inline std::int32_t* pick(bool take, std::int32_t* a, std::int32_t* b) {
  auto mask = std::uintptr_t{0} - static_cast<std::uintptr_t>(take);
  return reinterpret_cast<std::int32_t*>((reinterpret_cast<std::uintptr_t>(a) & mask) |
                                         (reinterpret_cast<std::uintptr_t>(b) & ~mask));
}

// The sprite's eight rows with those below the frame sent to a scratch row:
// the varying row count then costs no branch.
template <void (*Row)(const std::int32_t* s, std::int32_t* d)>
inline void bottomRows(const Rows& r) {
  alignas(32) std::int32_t scratch[kSprite];
  const std::int32_t* s = r.source;
  std::int32_t* d = r.destination;
  const std::int32_t stride = r.sourceStride, height = r.height;
#pragma GCC unroll 8
  for (std::int32_t row = 0; row < kSprite; ++row) {
    Row(s + row * stride, pick(row < height, d + row * kFrameWidth, scratch));
  }
}

constexpr Kernels kPortable{spritePortable, transparentRowsPlain, transparentRowsPlain};

#if VOK_BLIT_X86

inline __m128i transparent4(__m128i s, __m128i d) {
  return _mm_or_si128(s, _mm_and_si128(_mm_srai_epi32(s, 31), d));
}

inline void transparentAt4(const std::int32_t* s, std::int32_t* d) {
  auto* dv = reinterpret_cast<__m128i*>(d);
  _mm_storeu_si128(dv, transparent4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                                    _mm_loadu_si128(dv)));
}

void spriteSse2(const std::int32_t* s, std::int32_t sourceStride, std::int32_t* d) {
  if (!disjoint(s, sourceStride, d, kSprite, kSprite)) return spritePortable(s, sourceStride, d);
#pragma GCC unroll 8
  for (std::int32_t row = 0; row < kSprite; ++row) {
    transparentAt4(s, d);
    transparentAt4(s + 4, d + 4);
    s += sourceStride;
    d += kFrameWidth;
  }
}

void rowsSse2(const Rows& r) {
  const std::int32_t* s = r.source;
  std::int32_t* d = r.destination;
  for (std::int32_t row = 0; row < r.height; ++row) {
    std::int32_t c = 0;
    for (; c + 4 <= r.width; c += 4) transparentAt4(s + c, d + c);
    for (; c < r.width; ++c) d[c] = transparent(s[c], d[c]);
    s += r.sourceStride;
    d += kFrameWidth;
  }
}

inline void transparentRow8Sse2(const std::int32_t* s, std::int32_t* d) {
  transparentAt4(s, d);
  transparentAt4(s + 4, d + 4);
}

void bottomSse2(const Rows& r) { bottomRows<transparentRow8Sse2>(r); }

constexpr Kernels kSse2{spriteSse2, rowsSse2, bottomSse2};

__attribute__((target("avx2"))) inline __m256i load8(const std::int32_t* s) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
}

__attribute__((target("avx2"))) inline void transparentInto8(__m256i sv, std::int32_t* d) {
  auto* dv = reinterpret_cast<__m256i*>(d);
  __m256i keep = _mm256_and_si256(_mm256_srai_epi32(sv, 31), _mm256_loadu_si256(dv));
  _mm256_storeu_si256(dv, _mm256_or_si256(sv, keep));
}

__attribute__((target("avx2"))) inline void transparentAt8(const std::int32_t* s, std::int32_t* d) {
  transparentInto8(load8(s), d);
}

// All eight source rows are loaded before the first store: the loads then
// never wait on the stores, and each row stays in a register.
__attribute__((target("avx2"))) void spriteAvx2(const std::int32_t* s, std::int32_t sourceStride,
                                                std::int32_t* d) {
  if (!disjoint(s, sourceStride, d, kSprite, kSprite)) return spritePortable(s, sourceStride, d);
  __m256i rows[kSprite];
#pragma GCC unroll 8
  for (std::int32_t row = 0; row < kSprite; ++row) rows[row] = load8(s + row * sourceStride);
#pragma GCC unroll 8
  for (std::int32_t row = 0; row < kSprite; ++row) transparentInto8(rows[row], d + row * kFrameWidth);
}

__attribute__((target("avx2"))) void rowsAvx2(const Rows& r) {
  const std::int32_t* s = r.source;
  std::int32_t* d = r.destination;
  for (std::int32_t row = 0; row < r.height; ++row) {
    std::int32_t c = 0;
    for (; c + 8 <= r.width; c += 8) transparentAt8(s + c, d + c);
    for (; c < r.width; ++c) d[c] = transparent(s[c], d[c]);
    s += r.sourceStride;
    d += kFrameWidth;
  }
}

__attribute__((target("avx2"))) void bottomAvx2(const Rows& r) {
  alignas(32) std::int32_t scratch[kSprite];
  const std::int32_t* s = r.source;
  std::int32_t* d = r.destination;
  const std::int32_t stride = r.sourceStride, height = r.height;
  __m256i rows[kSprite];
#pragma GCC unroll 8
  for (std::int32_t row = 0; row < kSprite; ++row) rows[row] = load8(s + row * stride);
#pragma GCC unroll 8
  for (std::int32_t row = 0; row < kSprite; ++row) {
    transparentInto8(rows[row], pick(row < height, d + row * kFrameWidth, scratch));
  }
}

constexpr Kernels kAvx2{spriteAvx2, rowsAvx2, bottomAvx2};

#endif  // VOK_BLIT_X86

bool cpuHas(BlitPath path) {
  switch (path) {
    case BlitPath::portable: return true;
#if VOK_BLIT_X86
    case BlitPath::sse2: return true;  // part of x86-64 itself
    case BlitPath::avx2: __builtin_cpu_init(); return __builtin_cpu_supports("avx2");
#endif
    default: return false;
  }
}

const Kernels* kernelsFor(BlitPath path) {
#if VOK_BLIT_X86
  if (path == BlitPath::avx2) return &kAvx2;
  if (path == BlitPath::sse2) return &kSse2;
#endif
  (void)path;
  return &kPortable;
}

BlitPath bestPath() {
  for (BlitPath p : {BlitPath::avx2, BlitPath::sse2}) {
    if (cpuHas(p)) return p;
  }
  return BlitPath::portable;
}

// Until the first blit the loops in use are ones that make the choice,
// install it and go on with it; later calls pay one load of the pointer.
// Relaxed is enough: the loops are constant code, and any thread choosing
// installs the same ones.
void install(BlitPath path);
void spriteResolving(const std::int32_t* s, std::int32_t sourceStride, std::int32_t* d);
void rowsResolving(const Rows& r);

std::atomic<RowsKernel> rowsKernel{rowsResolving};
std::atomic<RowsKernel> bottomKernel{rowsResolving};
std::atomic<BlitPath> activePath{BlitPath::portable};

void install(BlitPath path) {
  const Kernels* k = kernelsFor(path);
  activePath.store(path, std::memory_order_relaxed);
  rowsKernel.store(k->rows, std::memory_order_relaxed);
  bottomKernel.store(k->bottom, std::memory_order_relaxed);
  detail::spriteLoop.store(k->sprite, std::memory_order_relaxed);
}

void spriteResolving(const std::int32_t* s, std::int32_t sourceStride, std::int32_t* d) {
  install(bestPath());
  detail::spriteLoop.load(std::memory_order_relaxed)(s, sourceStride, d);
}

// Stands for both rows loops until the choice is made; the plain loop is
// right for either.
void rowsResolving(const Rows& r) {
  install(bestPath());
  transparentRowsPlain(r);
}

}  // namespace

std::atomic<detail::SpriteLoop> detail::spriteLoop{spriteResolving};

void detail::blitTransparentGeneral(const IntArray& source, std::int32_t sourceStride,
                                    std::int32_t sourceX, std::int32_t sourceY, std::int32_t width,
                                    std::int32_t height, IntArray& destination, std::int32_t destX,
                                    std::int32_t destY) {
  ClippedRect r{sourceX, sourceY, width, height, destX, destY};
  if (!clip(r)) return;
  Rows rows = rowsOf(source, sourceStride, r, destination);
  if (disjoint(rows.source, sourceStride, rows.destination, rows.width, rows.height)) {
    bool bottomCut = width == kSprite && height == kSprite && r.width == kSprite && r.sourceY == sourceY;
    (bottomCut ? bottomKernel : rowsKernel).load(std::memory_order_relaxed)(rows);
  } else {
    transparentRowsPlain(rows);
  }
}

void blitOpaque(const IntArray& source, std::int32_t sourceStride, std::int32_t sourceX,
                std::int32_t sourceY, std::int32_t width, std::int32_t height,
                IntArray& destination, std::int32_t destX, std::int32_t destY) {
  ClippedRect r{sourceX, sourceY, width, height, destX, destY};
  if (!clip(r)) return;
  Rows rows = rowsOf(source, sourceStride, r, destination);
  if (!disjoint(rows.source, sourceStride, rows.destination, rows.width, rows.height)) {
    opaqueRowsPlain(rows);
    return;
  }
  const std::int32_t* s = rows.source;
  std::int32_t* d = rows.destination;
  auto rowBytes = static_cast<std::size_t>(rows.width) * sizeof(std::int32_t);
  for (std::int32_t row = 0; row < rows.height; ++row) {
    std::memcpy(d, s, rowBytes);
    s += sourceStride;
    d += kFrameWidth;
  }
}

void blitTransparentPlain(const IntArray& source, std::int32_t sourceStride,
                          std::int32_t sourceX, std::int32_t sourceY, std::int32_t width,
                          std::int32_t height, IntArray& destination, std::int32_t destX,
                          std::int32_t destY) {
  ClippedRect r{sourceX, sourceY, width, height, destX, destY};
  if (!clip(r)) return;
  transparentRowsPlain(rowsOf(source, sourceStride, r, destination));
}

bool blitPathAvailable(BlitPath path) { return cpuHas(path); }

BlitPath blitPathInUse() {
  if (detail::spriteLoop.load(std::memory_order_relaxed) == spriteResolving) install(bestPath());
  return activePath.load(std::memory_order_relaxed);
}

bool useBlitPath(BlitPath path) {
  if (!cpuHas(path)) return false;
  install(path);
  return true;
}

}  // namespace vok::runtime
