// vok with a held sprite count: the report line on every way out, also with
// its X server stopped, the count on screen, the run that ends by itself with
// the display link's priority said once, and its frame log.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/e2e/harness.h"
#include "tools/readout/readout.h"

namespace vok::e2e {
namespace {

// The variable is tested for null before it is used, since building a std::string from a null
// pointer is undefined. Unset, the path compiled in as VOK_PROGRAM is run; set but empty, the
// empty string is taken as it is.
const std::string kProgram = std::getenv("VOK_E2E_PROGRAM") ? std::getenv("VOK_E2E_PROGRAM") : VOK_PROGRAM;
const std::string kReadout = VOK_READOUT;
// Three figures are captured: group 1 is frames, 2 is windows, 3 is windows_below_best. The
// pattern is used with regex_match, so text before or after the figures makes a line malformed.
const std::regex kReport(
    R"(frames=(\d+) missed=\d+ render_p50_ms=\d+\.\d\d render_p99_ms=\d+\.\d\d )"
    R"(present_p50_ms=\d+\.\d\d present_p99_ms=\d+\.\d\d windows=(\d+) windows_below_best=(\d+) )"
    R"(render_max_ms=\d+\.\d\d present_max_ms=\d+\.\d\d)");

// The report lines in a log, each checked for its figures.
std::vector<std::smatch> reportLines(const std::string& log, std::vector<std::string>& storage) {
  std::istringstream lines(log);
  for (std::string l; std::getline(lines, l);) {
    if (l.find("frames=") != std::string::npos) storage.push_back(l);
  }
  // Matching starts only once storage is complete: an smatch keeps iterators into the string it
  // matched, and a later push_back could move the strings. For the same reason storage belongs to
  // the caller and must outlive the result.
  std::vector<std::smatch> found;
  for (const std::string& l : storage) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(l, m, kReport)) << "malformed: " << l;
    // A malformed line is added too, as an empty match, so the size counts every line with
    // "frames=" in it.
    found.push_back(m);
  }
  return found;
}

// The ASSERT in here returns from this helper only; the calling test goes on after a failure.
void expectOneReport(const std::string& log, const std::string& how) {
  std::vector<std::string> storage;
  std::vector<std::smatch> found = reportLines(log, storage);
  ASSERT_EQ(found.size(), 1u) << how << ":\n" << log;
  // A malformed line has already failed the test in reportLines. Its groups are empty, and
  // std::stoll would throw on them.
  if (found[0].empty()) return;
  EXPECT_GT(std::stoll(found[0][1]), 0) << how << ": no frame counted";
  EXPECT_LE(std::stoll(found[0][3]), std::stoll(found[0][2])) << how;
}

// Polls the readout until it reads want; the last reading otherwise.
std::int64_t readoutUntil(const std::string& display, std::int64_t want) {
  // -1 stands until a reading succeeds. A readout that exits with another status than 0 leaves the
  // last good reading in place, and the pauses add up to at most 150 x 100 ms = 15 s, besides the
  // time the readouts themselves take.
  std::int64_t got = -1;
  for (int i = 0; i < 150 && got != want; ++i) {
    std::string out;
    if (run(display, {kReadout, "--display", display}, &out) == 0) got = std::stoll(out);
    if (got != want) sleepMs(100);
  }
  return got;
}

// Also the display link's one line on its priority, asked for or not.
TEST(FixedCount, EndsByItselfAfterTheSecondsGivenWithOneReport) {
  // Three endings are accepted: a real-time policy, nice -10 with the refusal, or normal priority
  // with a refusal or "real-time off". A machine that refuses real-time scheduling therefore still
  // passes the "on" round.
  const std::regex priorityLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [^ \[]+\[\d+:\d+\] display link: \d+ Hz, )"
                                R"((real-time \(SCHED_(FIFO|RR), priority 10\)|nice -10 \(real-time refused: [^)]+\)|)"
                                R"(normal priority \((real-time refused: [^)]+|real-time off)\)))");
  for (const char* realtime : {"on", "off"}) {
    VirtualDisplay screen(1280, 720);
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(kProgram, screen.name(),
                    {{"VOK_SPRITES", "1000"}, {"VOK_SECONDS", "2"}, {"VOK_REALTIME", realtime}});
    std::optional<int> status = program.waitForExit(60000);
    ASSERT_TRUE(status.has_value()) << "still running a minute after VOK_SECONDS=2";
    std::string log = program.standardError();
    EXPECT_EQ(*status, 0) << log;
    expectOneReport(log, std::string("VOK_SECONDS=2 VOK_REALTIME=") + realtime);
    std::istringstream lines(log);
    std::vector<std::string> told;
    for (std::string l; std::getline(lines, l);) {
      if (l.find("display link:") != std::string::npos) told.push_back(l);
    }
    ASSERT_EQ(told.size(), 1u) << log;
    EXPECT_TRUE(std::regex_match(told[0], priorityLine)) << told[0];
    // Checked in both directions: "off" must be told as "(real-time off)", and "on" must never be,
    // even where real-time was refused.
    bool off = told[0].find("(real-time off)") != std::string::npos;
    EXPECT_EQ(off, std::string(realtime) == "off") << told[0];
  }
}

TEST(FixedCount, HoldsTheCountAndReportsOnEveryWayOut) {
  struct Way {
    const char* name;
    std::vector<std::string> xdotool;  // empty: a signal
    int signal;
  } ways[] = {
      {"SIGTERM", {}, SIGTERM},
      {"SIGINT", {}, SIGINT},
      {"SIGHUP", {}, SIGHUP},
      {"Ctrl+Q", {"key", "ctrl+q"}, 0},
      {"window close", {"windowclose"}, 0},
  };
  for (const Way& way : ways) {
    VirtualDisplay screen(1280, 720);
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(kProgram, screen.name(), {{"VOK_SPRITES", "5000"}});
    // Waiting for 5000 on screen puts the program well past its start, so each way out is tried on
    // a run that is drawing. A wrong count is noted, and the way out is still tried.
    EXPECT_EQ(readoutUntil(screen.name(), 5000), 5000) << way.name << ": " << program.standardError();
    if (way.signal) {
      kill(program.pid(), way.signal);
    } else if (std::string(way.xdotool[0]) == "windowclose") {
      // The "windowclose" entry only selects this branch. The xdotool command of that name
      // destroys the window, which ends vok with status 1, whereas this sends the polite close
      // request.
      ASSERT_TRUE(sendDeleteWindow(screen.name())) << way.name;
    } else {
      std::vector<std::string> argv = {"xdotool"};
      argv.insert(argv.end(), way.xdotool.begin(), way.xdotool.end());
      ASSERT_EQ(run(screen.name(), argv), 0) << way.name;
    }
    std::optional<int> status = program.waitForExit(30000);
    ASSERT_TRUE(status.has_value()) << way.name << ": still running";
    EXPECT_EQ(*status, 0) << way.name << ": " << program.standardError();
    expectOneReport(program.standardError(), way.name);
  }
}

// The Xvfb this test process started (one at a time): its child named so.
pid_t childServer() {
  pid_t found = -1;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    // Entries that are not processes yield no four fields to parse and are passed over. A line
    // such as "4242 (Xvfb) S 4200 ..." gives 4242 when this process is 4200; comparing the parent
    // leaves out servers started by other test processes.
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string pid, name, state;
    pid_t parent = 0;
    if (stat >> pid >> name >> state >> parent && name == "(Xvfb)" && parent == getpid()) found = std::stoi(pid);
  }
  if (proc) closedir(proc);
  return found;
}

// Whatever the main thread and the display link are blocked on, SIGTERM ends
// the run with its line.
TEST(FixedCount, EndsWithTheLineOnSigtermWhileItsServerIsStopped) {
  VirtualDisplay screen(1280, 720);
  ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
  pid_t server = childServer();
  ASSERT_GT(server, 0) << "cannot find the Xvfb of this test";
  Program program(kProgram, screen.name(), {{"VOK_SPRITES", "5000"}});
  // The count is asserted before the server is stopped, so returning early here leaves a server
  // that can still be ended.
  ASSERT_EQ(readoutUntil(screen.name(), 5000), 5000) << program.standardError();
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  sleepMs(500);  // long enough for both threads to be waiting on the server
  kill(program.pid(), SIGTERM);
  // The wait runs while the server is still stopped, so the program cannot owe its exit to a late
  // answer.
  std::optional<int> status = program.waitForExit(10000);
  // The server is continued before anything is asserted. An ASSERT returns, and the VirtualDisplay
  // destructor then sends SIGTERM and waits without a limit; a stopped process would not act on
  // that signal.
  kill(server, SIGCONT);
  ASSERT_TRUE(status.has_value()) << "still running 10 s after SIGTERM with the server stopped";
  EXPECT_EQ(*status, 0) << program.standardError();
  expectOneReport(program.standardError(), "SIGTERM, server stopped");
}

// Takes the digits after the first "name=": in "frames=180 missed=3", "missed" gives 3. An absent
// field gives -1, which no count from 0 up can equal. The name goes into the pattern unescaped.
std::int64_t field(const std::string& line, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(name + "=(\\d+)"))) return -1;
  return std::stoll(m[1]);
}

// One line per refresh counted, numbered from 0, each in time order, and the
// refreshes skipped adding up to the missed ones.
TEST(FixedCount, FrameLogHasOneLinePerFrameReported) {
  VirtualDisplay screen(1280, 720);
  ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
  Program program(kProgram, screen.name(),
                  {{"VOK_SPRITES", "2000"}, {"VOK_SECONDS", "3"}, {"VOK_FRAME_LOG", "frames.log"}});
  std::optional<int> status = program.waitForExit(60000);
  ASSERT_TRUE(status.has_value()) << "still running a minute after VOK_SECONDS=3";
  std::string log = program.standardError();
  ASSERT_EQ(*status, 0) << log;
  expectOneReport(log, "with a frame log");
  std::string report = log.substr(log.find("frames="));
  // The log was named without a directory, and Program starts its child inside directory(), so
  // that is where the file lands.
  std::ifstream lines(program.directory() + "/frames.log");
  std::string header;
  std::getline(lines, header);
  EXPECT_EQ(header, "refresh due_ns wake_ns update_end_ns render_end_ns present_end_ns server_wait_ns skipped");
  // count is both the number of lines read and the refresh number the next line must carry, so a
  // gap, a repeat or a swap fails at its own line.
  std::int64_t count = 0;
  std::int64_t skipped = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::istringstream in(line);
    std::int64_t refresh, due, wake, updated, rendered, presented, waited, skips;
    ASSERT_TRUE(in >> refresh >> due >> wake >> updated >> rendered >> presented >> waited >> skips) << line;
    EXPECT_EQ(refresh, count) << line;
    EXPECT_TRUE(due <= wake && wake <= updated && updated <= rendered && rendered <= presented) << line;
    // The wait on the server is part of presenting: with rendering done at 500 and presenting at
    // 900, it may be 0 to 400.
    EXPECT_TRUE(waited >= 0 && waited <= presented - rendered) << line;
    skipped += skips;
  }
  EXPECT_EQ(count, field(report, "frames")) << report;
  EXPECT_EQ(skipped, field(report, "missed")) << report;
}

}  // namespace
}  // namespace vok::e2e
