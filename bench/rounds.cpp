/*
 * Times workloads in shuffled rounds and judges ratios between them by how they spread from round
 * to round. benchMain reads the settings, drops filtered rows and calls runRounds, which warms up
 * and samples the rows, reduces each round to its best sample and then has evaluateCheck work on
 * those figures. Results are tied to rows and checks by index alone, so neither vector may be
 * reordered or resized between the run and the report. A check without figures is carried as an
 * empty perRound, which both the printed report and the JSON test for.
 */
#include "bench/rounds.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>

#include "cli/tool.h"

namespace vok::bench {

// Takes its values by copy because it sorts them, so the caller's vector keeps its round order.
// For {10, 20, 40, 80} and q = 0.25, at is 0.75, low is 0 and high is 1, giving 10 + 10 * 0.75 =
// 17.5.
double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  double at = std::clamp(q, 0.0, 1.0) * static_cast<double>(values.size() - 1);
  auto low = static_cast<std::size_t>(std::floor(at));
  // At q = 1, or with a single value, low is already the last index; the min keeps high from
  // running past the end.
  std::size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

Summary summarize(const std::vector<double>& values) {
  Summary s;
  if (values.empty()) return s;
  s.median = quantile(values, 0.5);
  s.p25 = quantile(values, 0.25);
  s.p75 = quantile(values, 0.75);
  auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  s.min = *lo;
  s.max = *hi;
  return s;
}

Verdict verdictOf(const Summary& spread, double target, Bound bound) {
  switch (bound) {
    case Bound::none:
      return Verdict::none;
    case Bound::atMost:
      if (spread.p75 <= target) return Verdict::met;
      return spread.p25 > target ? Verdict::missed : Verdict::notEstablished;
    // The mirror image: the lower quartile must reach the target, and a miss needs even the upper
    // one to fall short.
    case Bound::atLeast:
      if (spread.p25 >= target) return Verdict::met;
      return spread.p75 < target ? Verdict::missed : Verdict::notEstablished;
  }
  return Verdict::none;
}

const char* verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::none:
      return "";
    case Verdict::met:
      return "met";
    case Verdict::missed:
      return "missed";
    case Verdict::notEstablished:
      return "not established";
  }
  return "";
}

std::vector<double> ratiosPerRound(const std::vector<double>& over, const std::vector<double>& under) {
  std::vector<double> ratios;
  if (over.size() != under.size()) return ratios;
  // A zero divisor yields 0 instead of dropping the round, so index i still names round i;
  // evaluateCheck relies on that when it selects by used[r].
  for (std::size_t i = 0; i < over.size(); ++i) ratios.push_back(under[i] != 0 ? over[i] / under[i] : 0);
  return ratios;
}

// Dividing the larger by the smaller treats fast and slow rounds alike: best figures {8, 10, 12.5}
// have median 10 and give {1.25, 1, 1.25}.
std::vector<double> deviations(const std::vector<double>& best) {
  std::vector<double> apart(best.size(), 1);
  double median = quantile(best, 0.5);
  for (std::size_t r = 0; r < best.size(); ++r) {
    double low = std::min(best[r], median), high = std::max(best[r], median);
    // A zero on one side only is infinitely far, so it sorts behind every finite round; two zeros
    // are equal and give 1.
    apart[r] = low > 0 ? high / low : (high > 0 ? std::numeric_limits<double>::infinity() : 1);
  }
  return apart;
}

std::vector<std::size_t> roundOrder(std::size_t rows, std::int32_t round, std::uint32_t seed) {
  std::vector<std::size_t> order(rows);
  for (std::size_t i = 0; i < rows; ++i) order[i] = i;
  // Unsigned arithmetic may wrap without harm. The multiplier gives neighbouring seeds separate
  // generator seeds for the first million or so passes: seed 1 starts at 1000003, seed 2 at
  // 2000006.
  std::mt19937 random(seed * 1000003u + static_cast<std::uint32_t>(round));
  std::shuffle(order.begin(), order.end(), random);
  return order;
}

std::int64_t threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  // The seconds are widened before the multiplication so that the product is computed in 64 bits.
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

namespace {

// Turns nanoseconds per item into the row's own unit: 4 ns per item as ratePerUs is 1000 / 4 =
// 250, and 5000000 ns scaled by 1e-6 is 5. A rate for zero time is given as 0 to avoid the
// division.
double toFigure(const Row& row, double nsPerItem) {
  switch (row.figure) {
    case Figure::nsPerItem:
      return nsPerItem;
    case Figure::scaled:
      return nsPerItem * row.scale;
    case Figure::ratePerUs:
      return nsPerItem > 0 ? 1e3 / nsPerItem : 0;
  }
  return nsPerItem;
}

// Decides both which sample of a round is the best and the "better" field in the JSON, so the two
// cannot disagree.
bool higherIsBetter(const Row& row) { return row.figure == Figure::ratePerUs; }

// Runs the row until warmupNs have passed; returns the calls a sample needs.
std::int64_t warmUp(Row& row, const Options& options, const std::function<std::int64_t()>& clock) {
  std::int64_t start = clock(), calls = 0, spent = 0;
  // The body runs before the test, so even a warmupNs of 0 makes one call and the division by
  // calls below is defined.
  do {
    row.call();
    ++calls;
    spent = clock() - start;
  } while (static_cast<double>(spent) < options.warmupNs);
  double perCall = static_cast<double>(spent) / static_cast<double>(calls);
  // A clock that did not advance gives no basis for a size; one call is used rather than dividing
  // by zero.
  if (perCall <= 0) return 1;
  // Rounded up so that a sample fills its time at the warm-up's average speed: 20 ms at 3 ms per
  // call is 6.67, so 7 calls. A call longer than sampleNs gives 1.
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(options.sampleNs / perCall)));
}

// The clock is read only before and after the loop, which spreads its cost over all the calls.
// Seven calls of 1000 items in 21000000 ns make 3000 ns per item. calls must be above zero, as
// warmUp's result is.
double sample(Row& row, std::int64_t calls, const std::function<std::int64_t()>& clock) {
  std::int64_t start = clock();
  for (std::int64_t c = 0; c < calls; ++c) row.call();
  double spent = static_cast<double>(clock() - start);
  return toFigure(row, spent / (static_cast<double>(calls) * row.itemsPerCall));
}

// A row can lower the sample count but not raise it: with Options::samples at 2, a row asking for
// 1 gets 1 and a row asking for 5 gets 2.
std::int32_t samplesOf(const Row& row, const Options& options) {
  return row.samples > 0 ? std::min(row.samples, options.samples) : options.samples;
}

// The row of that name when it ran; -1 when it is missing or skipped.
std::ptrdiff_t rowIndex(const std::vector<Row>& rows, const std::string& name) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The first row with the name settles the answer; a later duplicate is not tried even when the
    // first was skipped.
    if (rows[i].name == name) return rows[i].skipped.empty() ? static_cast<std::ptrdiff_t>(i) : -1;
  }
  return -1;
}

}  // namespace

CheckResult evaluateCheck(const Check& check, const std::vector<Row>& rows, const Results& results,
                          const Options& options) {
  CheckResult c;
  std::ptrdiff_t over = rowIndex(rows, check.over);
  // Without an under row, both indices point at over, so the distance code below works unchanged
  // for a plain figure and a ratio.
  std::ptrdiff_t under = check.under.empty() ? over : rowIndex(rows, check.under);
  if (over < 0 || under < 0) return c;
  const RowResult& o = results.rows[static_cast<std::size_t>(over)];
  const RowResult& u = results.rows[static_cast<std::size_t>(under)];
  c.perRound = check.under.empty() ? o.best : ratiosPerRound(o.best, u.best);
  if (c.perRound.empty()) return c;
  // With the filter off every round counts, and mixed stays false.
  if (options.typicalWithin <= 0) {
    c.used.assign(c.perRound.size(), true);
    c.summary = summarize(c.perRound);
    c.verdict = verdictOf(c.summary, check.target, check.bound);
    return c;
  }
  // A round is as far from the typical as the farther of its two rows.
  std::vector<double> apart = deviations(o.best), apartUnder = deviations(u.best);
  for (std::size_t r = 0; r < apart.size(); ++r) apart[r] = std::max(apart[r], apartUnder[r]);
  std::vector<std::size_t> nearest(apart.size());
  for (std::size_t r = 0; r < nearest.size(); ++r) nearest[r] = r;
  // Stable, so equally distant rounds stay in round order and the same figures select the same
  // rounds.
  std::stable_sort(nearest.begin(), nearest.end(), [&](std::size_t a, std::size_t b) { return apart[a] < apart[b]; });
  c.used.assign(apart.size(), false);
  std::size_t taken = 0;
  for (std::size_t r : nearest) {
    bool typical = apart[r] <= 1 + options.typicalWithin;
    // Distances ascend, so after the first untypical round no typical one follows. With 8 typical
    // rounds the loop stops at the ninth; with 3 it takes two more to reach kFewestRounds and sets
    // mixed. If there are fewer rounds than that, all are taken.
    if (!typical && taken >= static_cast<std::size_t>(kFewestRounds)) break;
    c.mixed = c.mixed || !typical;
    c.used[r] = true;
    ++taken;
  }
  // Only the summary is narrowed; perRound keeps the rounds left out, so the JSON can show them
  // beside used.
  std::vector<double> chosen;
  for (std::size_t r = 0; r < c.perRound.size(); ++r) {
    if (c.used[r]) chosen.push_back(c.perRound[r]);
  }
  c.summary = summarize(chosen);
  c.verdict = verdictOf(c.summary, check.target, check.bound);
  return c;
}

Results runRounds(std::vector<Row>& rows, const std::vector<Check>& checks, const Options& options) {
  std::function<std::int64_t()> clock = options.clock ? options.clock : threadCpuNs;
  Results results;
  results.rows.resize(rows.size());
  std::int32_t passes = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A skipped row keeps its default RowResult, with no samples and no best figures, but still
    // holds its index.
    if (!rows[i].skipped.empty()) continue;
    results.rows[i].callsPerSample = warmUp(rows[i], options, clock);
    results.rows[i].samples.assign(static_cast<std::size_t>(options.rounds), {});
    // The row with the most samples sets the number of passes; rows that take fewer sit out the
    // later ones.
    passes = std::max(passes, samplesOf(rows[i], options));
  }
  // Each round passes over all rows once per sample, in a fresh order each
  // pass, so that a row's samples spread over the whole round.
  for (std::int32_t round = 0; round < options.rounds; ++round) {
    for (std::int32_t pass = 0; pass < passes; ++pass) {
      // Numbering passes through the whole run gives each its own shuffle seed: with 2 passes,
      // round 3 pass 1 is number 7. Skipped rows are shuffled too and then passed over.
      for (std::size_t i : roundOrder(rows.size(), round * passes + pass, options.seed)) {
        if (!rows[i].skipped.empty() || pass >= samplesOf(rows[i], options)) continue;
        results.rows[i].samples[static_cast<std::size_t>(round)].push_back(
            sample(rows[i], results.rows[i].callsPerSample, clock));
      }
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    RowResult& r = results.rows[i];
    for (const auto& round : r.samples) {
      // With at least one sample per round, as the command line demands, a row that ran has one
      // best figure for each round, so best[r] of two rows belongs to the same round.
      if (round.empty()) continue;
      r.best.push_back(higherIsBetter(rows[i]) ? *std::max_element(round.begin(), round.end())
                                               : *std::min_element(round.begin(), round.end()));
    }
    r.summary = summarize(r.best);
  }
  // Checks wait until every row has its best figures, since a check may name rows in any order.
  for (const Check& check : checks) results.checks.push_back(evaluateCheck(check, rows, results, options));
  return results;
}

namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

std::string number(double value) {
  char text[32];
  // JSON has no infinity or NaN, so those are written as 0. Six significant digits with sign and
  // exponent fit well within the buffer.
  std::snprintf(text, sizeof text, "%.6g", std::isfinite(value) ? value : 0.0);
  return text;
}

std::string list(const std::vector<double>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + number(values[i]);
  return out + "]";
}

std::string flags(const std::vector<bool>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += std::string(i ? ", " : "") + (values[i] ? "true" : "false");
  return out + "]";
}

// Returns bare fields without braces, for the caller to place inside an object it has opened.
std::string summaryFields(const Summary& s) {
  return "\"median\": " + number(s.median) + ", \"p25\": " + number(s.p25) + ", \"p75\": " + number(s.p75) +
         ", \"min\": " + number(s.min) + ", \"max\": " + number(s.max);
}

const char* boundName(Bound bound) {
  return bound == Bound::atMost ? "at_most" : bound == Bound::atLeast ? "at_least" : "none";
}

// Unlike rowIndex this also finds skipped rows, so their checks still name a figure; a row removed
// by the filter gives an empty string.
std::string figureOf(const std::vector<Row>& rows, const std::string& name) {
  for (const Row& row : rows) {
    if (row.name == name) return row.figureName;
  }
  return "";
}

}  // namespace

// Needs the rows, checks and results of one run, as they are matched by index. The file is opened,
// and an existing one emptied, before the text is built.
bool writeJson(const std::string& path, const std::string& program, const std::vector<Row>& rows,
               const std::vector<Check>& checks, const Options& options, const Results& results) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return false;
  char date[32] = "";
  std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  std::string out = "{\n  \"program\": " + quoted(program) + ",\n  \"date\": " + quoted(date) +
                    ",\n  \"cpu\": " + std::to_string(sched_getcpu()) +
                    ",\n  \"clock\": " + quoted(options.clock ? "given" : "thread_cpu") +
                    ",\n  \"rounds\": " + std::to_string(options.rounds) +
                    ",\n  \"samples\": " + std::to_string(options.samples) +
                    ",\n  \"sample_ms\": " + number(options.sampleNs / 1e6) +
                    ",\n  \"typical_within\": " + number(options.typicalWithin) + ",\n  \"rows\": [";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const RowResult& r = results.rows[i];
    out += std::string(i ? "," : "") + "\n    {\"name\": " + quoted(row.name) +
           ", \"figure\": " + quoted(row.figureName) +
           ", \"better\": " + quoted(higherIsBetter(row) ? "higher" : "lower");
    // A skipped row has no figures to show, so its object closes here with the reason.
    if (!row.skipped.empty()) {
      out += ", \"skipped\": " + quoted(row.skipped) + "}";
      continue;
    }
    out += ", \"items_per_call\": " + number(row.itemsPerCall) +
           ", \"calls_per_sample\": " + std::to_string(r.callsPerSample) + ", " + summaryFields(r.summary) +
           ",\n     \"best\": " + list(r.best) + ",\n     \"samples\": [";
    for (std::size_t s = 0; s < r.samples.size(); ++s) out += (s ? ", " : "") + list(r.samples[s]);
    out += "]}";
  }
  out += "\n  ],\n  \"checks\": [";
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const Check& check = checks[i];
    // An empty perRound is reported as "skipped", whereas a check that ran without a bound gets an
    // empty verdict.
    const CheckResult& c = results.checks[i];
    out += std::string(i ? "," : "") + "\n    {\"over\": " + quoted(check.over) +
           ", \"under\": " + quoted(check.under) + ", \"figure\": " + quoted(figureOf(rows, check.over)) +
           ", \"bound\": " + quoted(boundName(check.bound)) + ", \"target\": " + number(check.target) +
           ", \"verdict\": " + quoted(c.perRound.empty() ? "skipped" : verdictName(c.verdict)) + ", " +
           "\"rounds_used\": " + std::to_string(std::count(c.used.begin(), c.used.end(), true)) +
           ", \"mixed\": " + (c.mixed ? "true" : "false") + ", " + summaryFields(c.summary) +
           ",\n     \"per_round\": " + list(c.perRound) + ",\n     \"used\": " + flags(c.used) + "}";
  }
  out += "\n  ]\n}\n";
  bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  // fclose flushes what is still buffered and can fail on a full disk, so its result counts as
  // well. It stands first in the condition so that the file is closed even after a short write.
  return std::fclose(file) == 0 && written;
}

namespace {

// The order is binding: benchMain's switch picks the setting by its index here, with --filter as
// the default case. A row inserted in the middle needs the cases renumbered.
constexpr std::array<cli::SettingRow, 6> kRows = {{
    {"--out", "", "FILE.json", "a file name", "none (no JSON)", "Write every sample of every round to FILE.json."},
    {"--rounds", "", "R", "a whole number from 1 to 100000", "30", "How many rounds to time."},
    {"--samples", "", "S", "a whole number from 1 to 1000", "2", "Samples of each row per round."},
    {"--sample-ms", "", "T", "a whole number of milliseconds from 1 to 100000", "20",
     "The least thread CPU time of one sample."},
    {"--typical-within", "", "F", "a number above 0", "every round",
     "Take into a ratio only the rounds whose figures lie within a factor of 1 + F of each row's median round."},
    {"--filter", "", "TEXT", "some text", "every row", "Run only the rows whose name holds TEXT."},
}};

constexpr std::array<cli::ExitStatusRow, 2> kStatuses = {{
    {0, "the rounds ran; one line per ratio is printed"},
    {2, "a bad setting, or a JSON file that cannot be written; one line says which"},
}};

bool positiveReal(std::string_view text, double& into) {
  // strtod needs a terminated string, which a string_view does not promise.
  std::string copy(text);
  char* end = nullptr;
  double value = std::strtod(copy.c_str(), &end);
  // Written as !(value > 0) so that NaN is refused too; the upper limit also turns away infinity.
  // Text left after the number, as in "0.1x", is refused, and into stays unchanged on failure.
  if (copy.empty() || *end != '\0' || !(value > 0) || value >= 1e9) return false;
  into = value;
  return true;
}

// high must fit in 32 bits, because the parsed value is narrowed afterwards.
bool whole(std::string_view text, std::int64_t high, std::int32_t& into) {
  std::int64_t value = 0;
  if (!cli::parseWhole(text, 1, high, value)) return false;
  into = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

// Takes the rows by value because the filter erases from them.
int benchMain(int argc, char** argv, const std::string& program, std::vector<Row> rows,
              const std::vector<Check>& checks) {
  Options options;
  std::string out, filter;
  // The setting is read in whole milliseconds into this local, which starts from the default so
  // that the conversion back to nanoseconds holds when no value is given.
  std::int32_t sampleMs = static_cast<std::int32_t>(options.sampleNs / 1e6);
  const std::string summary = "Times the rows of " + program + " in interleaved rounds against their peers.";
  const cli::ToolDoor door = {program, summary, kRows, kStatuses};
  std::optional<int> answered = cli::runTool(door, argc, argv, [&](std::size_t row, std::string_view value) {
    switch (row) {
      case 0:
        out = std::string(value);
        return !value.empty();
      case 1:
        return whole(value, 100000, options.rounds);
      case 2:
        return whole(value, 1000, options.samples);
      case 3:
        return whole(value, 100000, sampleMs);
      case 4:
        return positiveReal(value, options.typicalWithin);
      default:
        filter = std::string(value);
        return !value.empty();
    }
  });
  // An answer here is the exit status, and the program ends before any row is timed.
  if (answered) return *answered;
  options.sampleNs = sampleMs * 1e6;
  if (!filter.empty()) {
    // Checks are not filtered along with the rows: if "render" removes the floor rows, a ratio
    // against them has no figures and prints no line.
    std::erase_if(rows, [&](const Row& row) { return row.name.find(filter) == std::string::npos; });
  }
  // Goes to standard error so that standard output holds only the check lines.
  std::fprintf(stderr, "%s: %zu rows, %d rounds of %d samples of %.0f ms, on CPU %d\n", program.c_str(),
               rows.size(), options.rounds, options.samples, options.sampleNs / 1e6, sched_getcpu());
  Results results = runRounds(rows, checks, options);
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const Check& check = checks[i];
    const CheckResult& c = results.checks[i];
    if (c.perRound.empty()) continue;
    std::printf("%s%s%s  %.3g [%.3g-%.3g] of %d rounds  %s\n", check.over.c_str(), check.under.empty() ? "" : " / ",
                check.under.c_str(), c.summary.median, c.summary.p25, c.summary.p75,
                static_cast<int>(std::count(c.used.begin(), c.used.end(), true)), verdictName(c.verdict));
  }
  // Written after the checks are printed, so a file that cannot be written costs the exit status
  // but not the printed figures.
  if (!out.empty() && !writeJson(out, program, rows, checks, options, results)) {
    std::fprintf(stderr, "%s: cannot write %s\n", program.c_str(), out.c_str());
    return 2;
  }
  return 0;
}

}  // namespace vok::bench
