#include "bench/rounds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vok::bench {
namespace {

TEST(RoundsStatistics, Quantiles) {
  const struct {
    std::vector<double> values;
    double q, want;
  } cases[] = {
      {{5, 1, 4, 2, 3}, 0.5, 3},  {{5, 1, 4, 2, 3}, 0.25, 2}, {{5, 1, 4, 2, 3}, 0.75, 4},
      {{4, 1, 3, 2}, 0.5, 2.5},   {{4, 1, 3, 2}, 0.25, 1.75}, {{4, 1, 3, 2}, 0.75, 3.25},
      {{4, 1, 3, 2}, 0, 1},       {{4, 1, 3, 2}, 1, 4},       {{7}, 0.25, 7},
      {{}, 0.5, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(quantile(c.values, c.q), c.want) << c.values.size() << " values, q " << c.q;
  }
  Summary s = summarize({3, 9, 1, 5});
  EXPECT_DOUBLE_EQ(s.median, 4);
  EXPECT_DOUBLE_EQ(s.min, 1);
  EXPECT_DOUBLE_EQ(s.max, 9);
}

TEST(RoundsStatistics, VerdictFollowsTheInterquartileRange) {
  const struct {
    Bound bound;
    double target, p25, p75;
    Verdict want;
  } cases[] = {
      {Bound::atMost, 1.25, 1.0, 1.1, Verdict::met},
      {Bound::atMost, 1.25, 1.0, 1.25, Verdict::met},
      {Bound::atMost, 1.25, 1.2, 1.3, Verdict::notEstablished},
      {Bound::atMost, 1.25, 1.25, 1.3, Verdict::notEstablished},
      {Bound::atMost, 1.25, 1.3, 1.4, Verdict::missed},
      {Bound::atLeast, 7, 7.0, 8.0, Verdict::met},
      {Bound::atLeast, 7, 6.5, 7.5, Verdict::notEstablished},
      {Bound::atLeast, 7, 6.0, 6.9, Verdict::missed},
      {Bound::none, 0, 1.0, 2.0, Verdict::none},
  };
  for (const auto& c : cases) {
    Summary s;
    s.p25 = c.p25;
    s.p75 = c.p75;
    s.median = (c.p25 + c.p75) / 2;
    EXPECT_EQ(verdictOf(s, c.target, c.bound), c.want)
        << "target " << c.target << ", spread " << c.p25 << "-" << c.p75 << ": got "
        << verdictName(verdictOf(s, c.target, c.bound)) << ", want " << verdictName(c.want);
  }
}

// A ratio pairs the two rows' figures of one round: a round slow for both
// rows leaves the ratio alone, where a ratio of the medians would not.
TEST(RoundsStatistics, RatiosArePairedByRound) {
  std::vector<double> over = {10, 40, 30}, under = {10, 20, 30};
  EXPECT_EQ(ratiosPerRound(over, under), (std::vector<double>{1, 2, 1}));
  EXPECT_DOUBLE_EQ(summarize(ratiosPerRound(over, under)).median, 1);
  EXPECT_DOUBLE_EQ(summarize(over).median / summarize(under).median, 1.5);
  EXPECT_TRUE(ratiosPerRound({1, 2}, {1}).empty());
}

TEST(RoundsStatistics, DeviationsFromTheMedianRound) {
  const struct {
    std::vector<double> best;
    std::vector<double> want;
  } cases[] = {
      {{10, 20, 40}, {2, 1, 2}},
      {{100, 80, 125, 100}, {1, 1.25, 1.25, 1}},
      {{0, 0, 0}, {1, 1, 1}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    std::vector<double> got = deviations(c.best);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t r = 0; r < got.size(); ++r) EXPECT_DOUBLE_EQ(got[r], c.want[r]) << "round " << r;
  }
}

// Two rows of a check, figures per round given.
std::vector<Row> twoRows() {
  Row a, b;
  a.name = "a";
  b.name = "b";
  return {a, b};
}

Results twoResults(std::vector<double> a, std::vector<double> b) {
  Results r;
  r.rows.resize(2);
  r.rows[0].best = std::move(a);
  r.rows[1].best = std::move(b);
  return r;
}

TEST(RoundsStatistics, ChecksLeaveOutRoundsEitherRowWasDisturbedIn) {
  std::vector<Row> rows = twoRows();
  Check check{"b", "a", 1.9, Bound::atLeast};
  Options typical;
  typical.typicalWithin = 0.10;
  // a was slowed in round 2, b in round 4; the other rounds lie within 10 %
  // of each row's median.
  Results slowed = twoResults({10, 10, 14, 10, 10, 10, 10.5}, {20, 20, 20, 20, 30, 21, 20});
  CheckResult c = evaluateCheck(check, rows, slowed, typical);
  EXPECT_EQ(c.used, (std::vector<bool>{true, true, false, true, false, true, true}));
  EXPECT_FALSE(c.mixed);
  EXPECT_DOUBLE_EQ(c.summary.median, 2);
  EXPECT_DOUBLE_EQ(c.summary.max, 2.1);
  EXPECT_EQ(c.verdict, Verdict::met);
  EXPECT_EQ(c.perRound.size(), 7u) << "every round's ratio is kept";

  // Three typical rounds only (a's median is 13): the five nearest count, and
  // the check says so.
  c = evaluateCheck(check, rows, twoResults({10, 10, 14, 13, 15, 12, 16}, {20, 20, 20, 20, 20, 20, 20}), typical);
  EXPECT_TRUE(c.mixed);
  EXPECT_EQ(c.used, (std::vector<bool>{false, false, true, true, true, true, true}));
  EXPECT_NEAR(c.summary.median, 20.0 / 14, 1e-12);

  // A single row's figure takes that row's typical rounds.
  c = evaluateCheck({"a", "", 11, Bound::atMost}, rows,
                    twoResults({10, 10, 14, 10, 10, 10}, {1, 9, 9, 9, 9, 9}), typical);
  EXPECT_EQ(c.used, (std::vector<bool>{true, true, false, true, true, true}));
  EXPECT_DOUBLE_EQ(c.summary.median, 10);
  EXPECT_EQ(c.verdict, Verdict::met);

  // By default every round counts.
  c = evaluateCheck(check, rows, slowed, {});
  EXPECT_EQ(c.used, std::vector<bool>(7, true));
  EXPECT_FALSE(c.mixed);
  EXPECT_NEAR(c.summary.median, 2, 1e-12);
  EXPECT_NEAR(c.summary.min, 20.0 / 14, 1e-12);
}

TEST(RoundsStatistics, EveryRoundShufflesAllRows) {
  std::set<std::vector<std::size_t>> orders;
  for (std::int32_t round = 0; round < 8; ++round) {
    std::vector<std::size_t> order = roundOrder(6, round, 1);
    EXPECT_EQ(std::set<std::size_t>(order.begin(), order.end()).size(), 6u) << "round " << round;
    EXPECT_EQ(order, roundOrder(6, round, 1)) << "round " << round << " is not reproducible";
    orders.insert(order);
  }
  EXPECT_GT(orders.size(), 4u);
}

// Rows whose calls advance a fake clock by a fixed cost, so every figure is known.
class RoundsRun : public ::testing::Test {
 protected:
  std::int64_t now = 0;
  std::vector<std::string> calls;  // names of the rows called after the warm-up
  bool warm = false;

  Row fixedCost(const std::string& name, std::int64_t ns, double items) {
    Row row;
    row.name = name;
    row.figureName = "ns_per_item";
    row.itemsPerCall = items;
    row.call = [this, name, ns] {
      now += ns;
      if (warm) calls.push_back(name);
    };
    return row;
  }

  Options options() {
    Options o;
    o.rounds = 4;
    o.samples = 3;
    o.sampleNs = 100;
    o.warmupNs = 50;
    o.clock = [this] {
      // The first timed sample starts once every row has warmed up.
      if (!warm && now >= warmupEnd) warm = true;
      return now;
    };
    return o;
  }
  std::int64_t warmupEnd = 0;
};

TEST_F(RoundsRun, FiguresRatiosAndEveryRepetition) {
  std::vector<Row> rows = {fixedCost("a", 10, 2), fixedCost("b", 30, 2), fixedCost("rate", 4, 8),
                           fixedCost("slow", 200, 1), fixedCost("gone", 1, 1)};
  rows[2].figure = Figure::ratePerUs;
  rows[3].samples = 1;
  rows[4].skipped = "not here";
  // Warm-up: a 5 calls, b 2, rate 13, slow 1: 360 ns.
  warmupEnd = 360;
  std::vector<Check> checks = {{"b", "a", 2.5, Bound::atLeast},
                               {"a", "b", 0.3, Bound::atMost},
                               {"rate", "", 2000, Bound::atLeast},
                               {"gone", "a", 1, Bound::atMost}};
  Options o = options();
  Results r = runRounds(rows, checks, o);

  const std::int64_t wantCalls[] = {10, 4, 25, 1, 0};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(r.rows[i].callsPerSample, wantCalls[i]) << rows[i].name;
  }
  EXPECT_EQ(r.rows[0].best, (std::vector<double>{5, 5, 5, 5}));
  EXPECT_EQ(r.rows[1].best, (std::vector<double>{15, 15, 15, 15}));
  EXPECT_EQ(r.rows[2].best, (std::vector<double>{2000, 2000, 2000, 2000}));  // items per microsecond
  ASSERT_EQ(r.rows[3].samples.size(), 4u);
  for (const auto& round : r.rows[3].samples) EXPECT_EQ(round.size(), 1u) << "the row asked for one sample";
  for (const auto& round : r.rows[0].samples) EXPECT_EQ(round, (std::vector<double>{5, 5, 5}));
  EXPECT_TRUE(r.rows[4].best.empty());

  EXPECT_EQ(r.checks[0].perRound, (std::vector<double>{3, 3, 3, 3}));
  EXPECT_EQ(r.checks[0].verdict, Verdict::met);
  EXPECT_EQ(r.checks[1].verdict, Verdict::missed);
  EXPECT_EQ(r.checks[2].verdict, Verdict::met);
  EXPECT_TRUE(r.checks[3].perRound.empty());
  EXPECT_EQ(r.checks[3].verdict, Verdict::none);

  // Timed calls: per round, 3 samples of a, b, rate and 1 of slow, each in whole calls.
  std::size_t a = 0, slow = 0, gone = 0;
  for (const std::string& name : calls) {
    a += name == "a";
    slow += name == "slow";
    gone += name == "gone";
  }
  EXPECT_EQ(a, 4u * 3 * 10);
  EXPECT_EQ(slow, 4u);
  EXPECT_EQ(gone, 0u);

  std::string path = ::testing::TempDir() + "rounds_test.json";
  ASSERT_TRUE(writeJson(path, "test", rows, checks, o, r));
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  std::remove(path.c_str());
  std::string json = text.str();
  std::size_t repetitions = 0;
  for (std::size_t at = json.find("[5, 5, 5]"); at != std::string::npos; at = json.find("[5, 5, 5]", at + 1)) {
    ++repetitions;
  }
  EXPECT_EQ(repetitions, 4u) << json;
  for (const char* want : {"\"per_round\": [3, 3, 3, 3]", "\"verdict\": \"met\"", "\"verdict\": \"missed\"",
                           "\"verdict\": \"skipped\"", "\"skipped\": \"not here\"", "\"better\": \"higher\""}) {
    EXPECT_NE(json.find(want), std::string::npos) << want << " not in\n" << json;
  }
}

// Samples of all rows are spread over the round: no row takes all of its
// samples in one stretch while the others wait.
TEST_F(RoundsRun, SamplesInterleave) {
  std::vector<Row> rows = {fixedCost("a", 10, 1), fixedCost("b", 10, 1), fixedCost("c", 10, 1)};
  warmupEnd = 150;
  runRounds(rows, {}, options());
  ASSERT_EQ(calls.size(), 4u * 3 * 3 * 10);
  // Each run of 10 calls is one sample; every 3 samples all three rows have had one.
  for (std::size_t pass = 0; pass < calls.size() / 30; ++pass) {
    std::set<std::string> seen;
    for (std::size_t i = 0; i < 30; ++i) seen.insert(calls[pass * 30 + i]);
    EXPECT_EQ(seen.size(), 3u) << "pass " << pass;
  }
}

// Every setting of a bench program refuses a bad value with status 2 before
// any row runs; --help and --version answer with status 0.
TEST(BenchMain, RefusesBadSettingsAndAnswersHelp) {
  struct Case {
    std::string arg;
    int status;
  } cases[] = {
      {"--rounds=0", 2},         {"--rounds=1.5", 2},    {"--samples=-1", 2},
      {"--samples=1001", 2},     {"--sample-ms=abc", 2}, {"--typical-within=0", 2},
      {"--typical-within=x", 2}, {"--out=", 2},          {"--filter=", 2},
      {"--bogus=1", 2},          {"stray", 2},           {"--help", 0},
      {"--version", 0},
  };
  for (const Case& c : cases) {
    bool ran = false;
    Row row;
    row.name = "never";
    row.call = [&] { ran = true; };
    std::string program = "bench_test", arg = c.arg;
    char* argv[] = {program.data(), arg.data(), nullptr};
    EXPECT_EQ(benchMain(2, argv, "test", {row}, {}), c.status) << c.arg;
    EXPECT_FALSE(ran) << c.arg;
  }
}

}  // namespace
}  // namespace vok::bench
