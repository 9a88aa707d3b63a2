// Stands in for the Mach absolute clock.
//
// mach_absolute_time is CLOCK_MONOTONIC in nanoseconds and the timebase is
// 1/1, so ticks x numer / denom are nanoseconds as on the Mac. Any thread;
// neither call fails.
#pragma once

#include <cstdint>

struct mach_timebase_info_data_t {
  std::uint32_t numer;
  std::uint32_t denom;
};
using kern_return_t = int;
constexpr kern_return_t KERN_SUCCESS = 0;

kern_return_t mach_timebase_info(mach_timebase_info_data_t* info);
std::uint64_t mach_absolute_time();
