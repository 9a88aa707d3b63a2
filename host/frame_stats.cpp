/*
 * Folds refreshes and rate windows into running totals and histograms, then derives the
 * percentiles and the report line from them. countRefresh passes the gap between output times to
 * refreshesSkipped and the two durations to addDuration; percentileMs later walks the buckets, so
 * memory does not grow with the length of the run.
 */
#include "host/frame_stats.h"

#include <algorithm>
#include <cstdio>

namespace vok::host {
namespace {

std::size_t bucketOf(std::int64_t ns) {
  if (ns < kFineNs) return static_cast<std::size_t>(std::max<std::int64_t>(ns, 0) / kBucketNs);
  // The cap keeps the index in range: kLongestNs itself gives 100000 + 99900, the last bucket.
  std::int64_t longer = (std::min(ns, kLongestNs) - kFineNs) / kLongBucketNs;
  return kFineBuckets + static_cast<std::size_t>(longer);
}

// The lower edge of a bucket.
std::int64_t bucketNs(std::size_t bucket) {
  if (bucket < kFineBuckets) return static_cast<std::int64_t>(bucket) * kBucketNs;
  return kFineNs + static_cast<std::int64_t>(bucket - kFineBuckets) * kLongBucketNs;
}

}  // namespace

void addDuration(DurationHistogram& histogram, std::int64_t ns) {
  histogram.buckets[bucketOf(ns)] += 1;
  histogram.count += 1;
  histogram.longestNs = std::max(histogram.longestNs, ns);
}

std::int64_t refreshesSkipped(std::int64_t apart, std::int64_t period) {
  // Consecutive refreshes lie one period apart; every further period between
  // them is a refresh that passed without a callback.
  if (period <= 0 || apart <= 0) return 0;
  // Adding half a period rounds to the nearest whole number, so small jitter counts as no miss:
  // with a period of 100, a gap of 140 gives 1 period and 0 skipped, 290 gives 3 and 2 skipped.
  std::int64_t periods = (apart + period / 2) / period;
  return periods > 1 ? periods - 1 : 0;
}

void countRefresh(FrameStats& stats, std::int64_t outputTime, std::int64_t period, std::int64_t renderNs,
                  std::int64_t presentNs) {
  stats.frames += 1;
  // The first refresh has no predecessor to measure from. The old lastOutputTime must be read
  // before the next line replaces it.
  if (stats.anyOutput) stats.missed += refreshesSkipped(outputTime - stats.lastOutputTime, period);
  stats.lastOutputTime = outputTime;
  stats.anyOutput = true;
  addDuration(stats.render, renderNs);
  addDuration(stats.present, presentNs);
}

void countRateWindow(FrameStats& stats, std::int32_t rate) {
  stats.windowsAtRate[static_cast<std::size_t>(std::clamp(rate, 0, kHighestRate))] += 1;
  stats.windows += 1;
}

double percentileMs(const DurationHistogram& histogram, std::int32_t percent) {
  if (histogram.count == 0) return 0.0;
  // Rounds the rank up: of 10 samples, 99 percent gives (990 + 99) / 100 = 10 and 50 percent gives
  // 5.
  std::uint64_t rank = (histogram.count * static_cast<std::uint64_t>(percent) + 99) / 100;
  rank = std::max<std::uint64_t>(rank, 1);
  std::uint64_t seen = 0;
  for (std::size_t b = 0; b < histogram.buckets.size(); ++b) {
    seen += histogram.buckets[b];
    // Reports the bucket's lower edge, so a 25000 ns sample reads as 0.02 ms.
    if (seen >= rank) return static_cast<double>(bucketNs(b)) / 1e6;
  }
  return static_cast<double>(kLongestNs) / 1e6;
}

std::string frameStatsLine(const FrameStats& stats) {
  std::int32_t best = 0;
  for (std::int32_t r = kHighestRate; r > 0; --r) {
    if (stats.windowsAtRate[static_cast<std::size_t>(r)] > 0) {
      best = r;
      break;
    }
  }
  std::int64_t below = 0;
  // A rate one under the best is tolerated: with a best of 60, windows at 59 are left out and
  // those at 58 count.
  for (std::int32_t r = 0; r < best - 1; ++r) below += stats.windowsAtRate[static_cast<std::size_t>(r)];
  char line[400];
  std::snprintf(line, sizeof line,
                "frames=%lld missed=%lld render_p50_ms=%.2f render_p99_ms=%.2f present_p50_ms=%.2f "
                "present_p99_ms=%.2f windows=%lld windows_below_best=%lld render_max_ms=%.2f present_max_ms=%.2f",
                static_cast<long long>(stats.frames), static_cast<long long>(stats.missed),
                percentileMs(stats.render, 50), percentileMs(stats.render, 99), percentileMs(stats.present, 50),
                percentileMs(stats.present, 99), static_cast<long long>(stats.windows), static_cast<long long>(below),
                static_cast<double>(stats.render.longestNs) / 1e6, static_cast<double>(stats.present.longestNs) / 1e6);
  return line;
}

}  // namespace vok::host
