// Frame times of a fixed-count run, and the one line that reports them.
//
// The host counts every display refresh with the time its frame step took
// (update and render) and the time its present took (upload, draw, swap),
// and every 60-call rate window the frame step measured. At the end
// frameStatsLine gives
//   frames=F missed=M render_p50_ms=R render_p99_ms=R present_p50_ms=P
//   present_p99_ms=P windows=W windows_below_best=B
// on one line (without the newline): F refreshes counted; M refreshes the
// display link skipped because a callback overran, from the gaps between the
// refreshes' output times; the medians and 99th percentiles (nearest rank) of
// the two durations, in milliseconds to 0.01 ms; W rate windows measured and B
// of them below the best rate of the run minus one.
//
// Durations are kept in a histogram of kBucketNs buckets up to kLongestNs
// (longer ones count as kLongestNs), so recording never allocates and the
// percentiles lose at most 0.01 ms. Pure and single-threaded: the caller
// provides any lock. Creation allocates; nothing here fails otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vok::host {

constexpr std::int64_t kBucketNs = 10000;
constexpr std::int64_t kLongestNs = 1000000000;
constexpr std::int32_t kHighestRate = 1000;  // rate windows above it count as it

struct DurationHistogram {
  std::vector<std::uint32_t> buckets = std::vector<std::uint32_t>(kLongestNs / kBucketNs + 1);
  std::uint64_t count = 0;
};

struct FrameStats {
  std::int64_t frames = 0;
  std::int64_t missed = 0;
  std::int64_t lastOutputTime = 0;
  bool anyOutput = false;
  DurationHistogram render;
  DurationHistogram present;
  std::vector<std::int64_t> windowsAtRate = std::vector<std::int64_t>(kHighestRate + 1);
  std::int64_t windows = 0;
};

// outputTime and period in the same units (the display link's time stamp);
// durations in nanoseconds (negative ones count as 0).
void countRefresh(FrameStats& stats, std::int64_t outputTime, std::int64_t period, std::int64_t renderNs,
                  std::int64_t presentNs);
void countRateWindow(FrameStats& stats, std::int32_t rate);
void addDuration(DurationHistogram& histogram, std::int64_t ns);
// The nearest-rank percentile (1..100) in milliseconds; 0 with no samples.
double percentileMs(const DurationHistogram& histogram, std::int32_t percent);
std::string frameStatsLine(const FrameStats& stats);

}  // namespace vok::host
