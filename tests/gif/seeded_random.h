// The seeded random numbers of the GIF tests that hold files to hashes:
// splitmix64, small and the same sequence on every machine and compiler, so
// that a seed always makes the same files. Any thread; no failure.
#pragma once

#include <cstdint>

namespace vok::gif {

struct SeededRandom {
  std::uint64_t state;
  std::uint32_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
  }
  std::int32_t below(std::int32_t n) { return static_cast<std::int32_t>(next() % static_cast<std::uint32_t>(n)); }
};

}  // namespace vok::gif
