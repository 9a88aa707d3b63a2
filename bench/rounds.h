// Rounds: the timing harness of the bench/ programs, built so that a ratio
// between two rows holds from one run to the next on a shared machine.
//
// A program declares rows (one call of a workload each, with how many items
// a call handles) and checks (a row's figure, or the ratio of two rows'
// figures, optionally against a target). `runRounds` warms every row up,
// sizes its samples (enough calls to fill `sampleNs`), then runs R rounds;
// in each round every row takes S samples, one in each of S passes over all
// rows, in an order shuffled afresh for every pass, so that drift of the
// machine (frequency, neighbours, cache pressure) falls on all rows alike. A round's figure of a row is its
// best sample (drift only ever slows a sample down). A ratio is taken per
// round, between the two rows' figures of the same round, and the check
// reports the median of those ratios with their interquartile spread; a
// spread that straddles the target leaves the check not established.
//
// A shared machine also changes state for seconds at a time (a neighbour on
// the same core or memory): every row slows by a tenth to a half, and not
// all alike. Short rounds (few samples) keep the two rows of a round mostly in
// the same state, and the median over many rounds follows the state the run
// spent most of its time in. With `Options::typicalWithin` set, a check takes
// only the rounds in which both of its rows ran within that fraction of their
// own median round (at least the kFewestRounds nearest, else it says so in
// `CheckResult::mixed`); it is off by default: where the machine flips
// between states every few rounds, the rounds near the median are few and
// arbitrary, and the filter made two runs agree less, not more.
//
// Time is the calling thread's CPU time by default (time on the CPU, not the
// time other processes held it), through `Options::clock`, which tests
// replace. Everything runs on the calling thread; rows must not start
// threads of their own. Failure: a row whose setup failed carries its reason
// in `skipped` and is not run; checks on it have no figures. `writeJson`
// returns false when the file cannot be written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vok::bench {

// Keeps the compiler from dropping a computation whose result is unused.
template <class T>
inline void keep(T const& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}
inline void clobberMemory() { asm volatile("" : : : "memory"); }

// How a row's per-item time is shown: as it is (lower is better), scaled
// (ns to ms, say: lower is better), or as items per microsecond, which for
// pixels is Mpixel/s (higher is better).
enum class Figure { nsPerItem, scaled, ratePerUs };

struct Row {
  std::string name;                // "blit/ours"
  std::string figureName;          // "ns_per_sprite", "Mpixel_per_s", "ms"
  Figure figure = Figure::nsPerItem;
  double scale = 1;                // Figure::scaled: figure = ns per item * scale
  double itemsPerCall = 1;
  std::int32_t samples = 0;        // 0: Options::samples; fewer for very slow rows
  std::function<void()> call;      // one call of the workload
  std::string skipped;             // non-empty: not run, and why
};

enum class Bound { none, atMost, atLeast };
enum class Verdict { none, met, missed, notEstablished };

// A row's figure (under empty) or over's figure divided by under's.
struct Check {
  std::string over;
  std::string under;
  double target = 0;
  Bound bound = Bound::none;
};

struct Summary {
  double median = 0, p25 = 0, p75 = 0, min = 0, max = 0;
};

struct RowResult {
  std::int64_t callsPerSample = 0;
  std::vector<std::vector<double>> samples;  // [round][sample], in the row's figure
  std::vector<double> best;                  // [round]
  Summary summary;
};

constexpr std::int32_t kFewestRounds = 5;

struct CheckResult {
  std::vector<double> perRound;  // every round; empty when a row was skipped
  std::vector<bool> used;        // [round]: the rounds the summary is of
  bool mixed = false;            // too few typical rounds: the nearest used
  Summary summary;
  Verdict verdict = Verdict::none;
};

struct Options {
  std::int32_t rounds = 30;
  std::int32_t samples = 2;
  double sampleNs = 20e6;  // a sample runs whole calls until it has taken this long
  double warmupNs = 50e6;  // calls before timing, at least one
  double typicalWithin = 0;  // > 0: only rounds within this of the rows' medians
  std::uint32_t seed = 1;
  std::function<std::int64_t()> clock;  // ns; empty: the thread's CPU time
};

struct Results {
  std::vector<RowResult> rows;      // as the program's rows
  std::vector<CheckResult> checks;  // as the program's checks
};

// Quantile q in [0, 1] with linear interpolation between order statistics;
// 0 for no values.
double quantile(std::vector<double> values, double q);
Summary summarize(const std::vector<double>& values);
// Where the interquartile range lies against the target.
Verdict verdictOf(const Summary& spread, double target, Bound bound);
const char* verdictName(Verdict verdict);
// over[i] / under[i] per round; empty when the lengths differ or are zero.
std::vector<double> ratiosPerRound(const std::vector<double>& over, const std::vector<double>& under);
// [round]: how far the row's figure lies from its median round, as a factor
// of at least 1 (1.25 for a round a quarter faster or slower than the median).
std::vector<double> deviations(const std::vector<double>& best);
// Row indices in the order round `round` runs them.
std::vector<std::size_t> roundOrder(std::size_t rows, std::int32_t round, std::uint32_t seed);
std::int64_t threadCpuNs();

// The check's figures from rows that have run (results.rows filled).
CheckResult evaluateCheck(const Check& check, const std::vector<Row>& rows, const Results& results,
                          const Options& options);
Results runRounds(std::vector<Row>& rows, const std::vector<Check>& checks, const Options& options);
bool writeJson(const std::string& path, const std::string& program, const std::vector<Row>& rows,
               const std::vector<Check>& checks, const Options& options, const Results& results);

// The command line of a bench program: --out=PATH (the JSON), --rounds=R,
// --samples=S, --sample-ms=T, --typical-within=F (Options::typicalWithin; a
// large F takes every round), --filter=TEXT (only rows whose name holds it).
// Runs the rounds, prints one line per check to standard output, writes the
// JSON when asked; exit status 0, or 2 for a bad setting or unwritable file.
// --help lists the settings.
int benchMain(int argc, char** argv, const std::string& program, std::vector<Row> rows,
              const std::vector<Check>& checks);

}  // namespace vok::bench
