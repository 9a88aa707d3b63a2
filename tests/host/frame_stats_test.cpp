/*
 * Feeds hand-made output times, durations and rate windows into the frame statistics and compares
 * the results with figures worked out beforehand. Refreshes and rate windows accumulate in a
 * FrameStats that frameStatsLine turns into one line of text, while the percentile test fills a
 * DurationHistogram directly. Refreshes go in by ascending output time, because missed ones are
 * derived from the gap to the previous call. Each case starts from fresh statistics, so no counts
 * carry over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/frame_stats.h"

namespace vok::host {
namespace {

constexpr std::int64_t kPeriod = 16666667;

TEST(FrameStats, MissedRefreshesComeFromTheGapsBetweenOutputTimes) {
  // A gap of n periods hides n - 1 refreshes: gaps of 3, 1 and 2 give 2 + 0 + 1 = 3 missed. A gap
  // of zero must give 0, not -1, and a period of 0 turns the count off.
  struct Case {
    const char* name;
    std::vector<std::int64_t> periodsApart;  // from one refresh to the next
    std::int64_t period;
    std::int64_t missed;
  } cases[] = {
      {"steady", {1, 1, 1, 1}, kPeriod, 0},
      {"one overrun", {1, 2, 1}, kPeriod, 1},
      {"a long stall and an overrun", {3, 1, 2}, kPeriod, 3},
      {"no period known", {1, 5}, 0, 0},
      {"time standing still", {0, 0}, kPeriod, 0},
  };
  for (const Case& c : cases) {
    FrameStats stats;
    // Starting at five periods instead of zero shows that the first refresh has no predecessor and
    // adds nothing to missed.
    std::int64_t t = 5 * kPeriod;
    countRefresh(stats, t, c.period, 0, 0);
    for (std::int64_t apart : c.periodsApart) {
      // The link's boundaries fall within a nanosecond of a whole period.
      t += apart * kPeriod + (apart % 2);
      countRefresh(stats, t, c.period, 0, 0);
    }
    // The first refresh closes no gap, so there is one more frame than there are gaps.
    EXPECT_EQ(stats.frames, static_cast<std::int64_t>(c.periodsApart.size()) + 1) << c.name;
    EXPECT_EQ(stats.missed, c.missed) << c.name;
  }
}

TEST(FrameStats, PercentilesAreNearestRankToTheHundredthOfAMillisecond) {
  // Figures are cut down to their step, not rounded: 2.345678 ms reads 2.34, and 1234.56789 ms
  // reads 1230 in the 10 ms steps above 1 s. Negative durations count as 0, and durations past the
  // histogram's end read as 1000000 ms.
  struct Case {
    const char* name;
    std::vector<std::int64_t> ns;
    double p50, p99;
  } cases[] = {
      {"none", {}, 0.0, 0.0},
      {"one", {2345678}, 2.34, 2.34},
      {"one slow in a hundred", std::vector<std::int64_t>(99, 1000000), 1.0, 1.0},
      {"two slow in a hundred", {}, 1.0, 40.0},
      {"a 15 s stall", {15000000000, -5}, 0.0, 15000.0},
      {"past 1 s to 10 ms", {1234567890, 1234567890}, 1230.0, 1230.0},
      {"longer than the histogram", {5000000000000, 0}, 0.0, 1000000.0},
  };
  // With 100 samples the 99th percentile is the 99th smallest. One slow sample takes rank 100 and
  // stays out of it; the two slow ones in the next case take ranks 99 and 100, so p99 becomes 40
  // ms.
  cases[2].ns.push_back(50000000);
  cases[3].ns.assign(98, 1000000);
  cases[3].ns.insert(cases[3].ns.end(), {40000000, 40000000});
  for (const Case& c : cases) {
    DurationHistogram h;
    for (std::int64_t ns : c.ns) addDuration(h, ns);
    EXPECT_DOUBLE_EQ(percentileMs(h, 50), c.p50) << c.name;
    EXPECT_DOUBLE_EQ(percentileMs(h, 99), c.p99) << c.name;
  }
}

TEST(FrameStats, LineReportsEveryFigure) {
  FrameStats stats;
  for (std::int64_t k = 0; k < 100; ++k) {
    // Render 1..100 ms in steps of 1 ms, present 0.5 ms; refresh 50 skipped.
    std::int64_t output = (k < 50 ? k : k + 1) * kPeriod;
    // Render times are the whole milliseconds 1 to 100, so ranks 50 and 99 are exactly 50 ms and
    // 99 ms, and the maximum is 100 ms.
    countRefresh(stats, output, kPeriod, (k + 1) * 1000000, 500000);
  }
  for (std::int32_t rate : {60, 59, 58, 60, 12, 2000}) countRateWindow(stats, rate);
  // The best window reads 2000 and counts as 1000: every other window is below.
  EXPECT_EQ(frameStatsLine(stats),
            "frames=100 missed=1 render_p50_ms=50.00 render_p99_ms=99.00 present_p50_ms=0.50 "
            "present_p99_ms=0.50 windows=6 windows_below_best=5 render_max_ms=100.00 present_max_ms=0.50");
  FrameStats sixty;
  // The best rate is 60, yet only 58 and 12 count as below it: a window one short of the best,
  // here 59, is tolerated.
  for (std::int32_t rate : {60, 59, 58, 60, 12}) countRateWindow(sixty, rate);
  EXPECT_EQ(frameStatsLine(sixty),
            "frames=0 missed=0 render_p50_ms=0.00 render_p99_ms=0.00 present_p50_ms=0.00 "
            "present_p99_ms=0.00 windows=5 windows_below_best=2 render_max_ms=0.00 present_max_ms=0.00");
  // A stall longer than any bucket still reads as it was.
  FrameStats stalled;
  // The maximum is kept apart from the histogram, so it shows 5000123.46 while p99 stops at
  // 1000000.00. Unlike the percentiles it is rounded: 5000123.456789 ends in .46.
  countRefresh(stalled, 0, kPeriod, 2000000, 5000123456789);
  EXPECT_NE(frameStatsLine(stalled).find("present_p99_ms=1000000.00 windows=0 windows_below_best=0 "
                                         "render_max_ms=2.00 present_max_ms=5000123.46"),
            std::string::npos)
      << frameStatsLine(stalled);
}

}  // namespace
}  // namespace vok::host
