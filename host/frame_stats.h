// Frame times of a fixed-count run, and the one line that reports them.
//
// The host counts every display refresh with the time its frame step took
// (update and render) and the time its present took (upload, draw, swap),
// and every 60-call rate window the frame step measured. At the end
// frameStatsLine gives
//   frames=F missed=M render_p50_ms=R render_p99_ms=R present_p50_ms=P
//   present_p99_ms=P windows=W windows_below_best=B render_max_ms=R
//   present_max_ms=P
// on one line (without the newline): F refreshes counted; M refreshes the
// display link skipped because a callback overran, from the gaps between the
// refreshes' output times; the medians and 99th percentiles (nearest rank) of
// the two durations, in milliseconds to 0.01 ms; W rate windows measured and B
// of them below the best rate of the run minus one; last, the longest of
// each duration. Fields only ever join at the end, so a reader of the first
// ones keeps working.
//
// Durations are kept in a histogram of kBucketNs buckets up to kFineNs and of
// kLongBucketNs buckets from there up to kLongestNs (longer ones count in the
// last bucket), so recording never allocates and a percentile loses at most
// 0.01 ms below 1 s and 10 ms above; the longest is kept exactly. Pure and
// single-threaded: the caller provides any lock. Creation allocates (and
// touches every bucket); nothing here fails otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vok::host {

constexpr std::int64_t kBucketNs = 10000;
constexpr std::int64_t kFineNs = 1000000000;
constexpr std::int64_t kLongBucketNs = 10000000;
constexpr std::int64_t kLongestNs = 1000000000000;  // 1000 s
constexpr std::size_t kFineBuckets = kFineNs / kBucketNs;
constexpr std::size_t kBuckets = kFineBuckets + (kLongestNs - kFineNs) / kLongBucketNs + 1;
constexpr std::int32_t kHighestRate = 1000;  // rate windows above it count as it

struct DurationHistogram {
  std::vector<std::uint32_t> buckets = std::vector<std::uint32_t>(kBuckets);
  std::uint64_t count = 0;
  std::int64_t longestNs = 0;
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
// The refreshes that passed without a callback between two consecutive ones
// whose output times (or due times) lie `apart` apart; 0 without a period.
std::int64_t refreshesSkipped(std::int64_t apart, std::int64_t period);
void countRateWindow(FrameStats& stats, std::int32_t rate);
void addDuration(DurationHistogram& histogram, std::int64_t ns);
// The nearest-rank percentile (1..100) in milliseconds; 0 with no samples.
double percentileMs(const DurationHistogram& histogram, std::int32_t percent);
std::string frameStatsLine(const FrameStats& stats);

}  // namespace vok::host
