// vok when its surroundings fail: the X server dies, stops answering or has
// no OpenGL, the window is destroyed, memory or threads run out, standard
// error is closed or a pipe nobody reads, a signal comes while threads are
// still starting. Every case ends the program within a generous bound, never
// a hang or a crash, and a failure is exactly one "vok: " line with status 1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "tests/e2e/harness.h"

namespace vok::e2e {
namespace {

const std::string kProgram = std::getenv("VOK_E2E_PROGRAM") ? std::getenv("VOK_E2E_PROGRAM") : VOK_PROGRAM;
// Bounds that only guard against hangs.
constexpr int kWindowWaitMs = 30000;
constexpr int kExitWaitMs = 20000;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

bool waitForWindowOn(const std::string& display) {
  for (int waited = 0; waited < kWindowWaitMs; waited += 100, sleepMs(100)) {
    std::string ids;
    if (run(display, {"xdotool", "search", "--name", "^vok$"}, &ids) == 0 && !ids.empty()) return true;
  }
  return false;
}

// The log holds exactly one line of the program's own, its last, matching
// "vok: <pattern>"; other libraries may have said things before it.
::testing::AssertionResult endsWithOneFailureLine(const std::string& log, const std::string& pattern) {
  std::istringstream lines(log);
  std::vector<std::string> own;
  std::string last;
  for (std::string line; std::getline(lines, line); last = line) {
    if (line.rfind("vok: ", 0) == 0) own.push_back(line);
  }
  if (own.size() != 1 || own[0] != last || !std::regex_match(last, std::regex("vok: " + pattern))) {
    return ::testing::AssertionFailure() << "want one last line \"vok: " << pattern << "\", got:\n" << log;
  }
  return ::testing::AssertionSuccess();
}

bool logHasLine(const std::string& log, const std::string& pattern) {
  return std::regex_search(log, std::regex(pattern));
}

struct Loss {
  const char* name;
  int repeats;
  const char* line;  // pattern of the failure line after "vok: "
};

// Losing the display or the window while refreshes are drawing; each case
// repeated, as the hang it guards against came in most runs, not all.
TEST(LosingTheDisplay, EndsTheProgramWithOneLineAndStatusOne) {
  const Loss losses[] = {
      {"the server is killed", 5, "lost the connection to the X server at :[0-9]+"},
      {"xdotool windowclose", 5, "the window was destroyed \\(X error [0-9]+, request [0-9]+\\)"},
      {"xdotool windowkill", 2, "lost the connection to the X server at :[0-9]+"},
  };
  for (const Loss& loss : losses) {
    for (int run_ = 0; run_ < loss.repeats; ++run_) {
      SCOPED_TRACE(std::string(loss.name) + ", run " + std::to_string(run_ + 1));
      VirtualDisplay screen(640, 360);
      ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
      Program program(kProgram, screen.name());
      ASSERT_TRUE(waitForWindowOn(screen.name())) << program.standardError();
      sleepMs(300);
      std::string name = loss.name;
      if (name == "the server is killed") {
        screen.kill();
      } else {
        run(screen.name(), {"xdotool", "search", "--name", "^vok$", name.substr(8)});
      }
      std::optional<int> status = program.waitForExit(kExitWaitMs);
      ASSERT_TRUE(status.has_value()) << "still running: " << program.standardError();
      EXPECT_EQ(*status, 1) << program.standardError();
      EXPECT_TRUE(endsWithOneFailureLine(program.standardError(), loss.line));
    }
  }
}

// What a shortage may be named as once the display is connected; the
// OpenGL library, short of memory, can fail to load its driver and fall back
// to requests the server refuses.
const char* const kShortageLine =
    "(out of memory|not enough memory|cannot start|cannot create|the X server refused the OpenGL library's request).*";

// A display name where nothing listens: no socket and no lock file.
TEST(NoServer, SaysThatNoXServerAnswersAtTheDisplay) {
  int number = 0;
  for (int n = 900; n < 1000 && number == 0; ++n) {
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(n), lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (access(socket.c_str(), F_OK) != 0 && access(lock.c_str(), F_OK) != 0) number = n;
  }
  ASSERT_NE(number, 0) << "every display from :900 to :999 is taken";
  std::string display = ":" + std::to_string(number);
  Program program(kProgram, display);
  std::optional<int> status = program.waitForExit(kExitWaitMs);
  ASSERT_TRUE(status.has_value()) << "still running with no server";
  EXPECT_EQ(*status, 1);
  EXPECT_TRUE(endsWithOneFailureLine(program.standardError(),
                                     "cannot open the display \"" + display + "\": no X server answers there"));
}

struct Shortage {
  const char* name;
  Limit limit;
  bool failsAtStart;  // ends before any window, whatever the machine
  const char* line;
};

// With little memory (or address space, which thread stacks come out of)
// the program either runs or ends with one line naming what it could not
// get: never an abort or a crash inside a library.
TEST(ShortOfMemory, RunsOrEndsWithOneLineNamingTheCause) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow: no limit is meaningful";
  const Shortage shortages[] = {
      {"data 2 MB", {RLIMIT_DATA, 2L << 20}, true, "out of memory.*"},
      {"data 20 MB", {RLIMIT_DATA, 20L << 20}, true, "not enough memory for the display and OpenGL libraries.*"},
      {"data 100 MB", {RLIMIT_DATA, 100L << 20}, true, "not enough memory for the display and OpenGL libraries.*"},
      {"data 200 MB", {RLIMIT_DATA, 200L << 20}, true, "not enough memory for the display and OpenGL libraries.*"},
      {"address space 300 MB", {RLIMIT_AS, 300L << 20}, false, kShortageLine},
      {"address space 600 MB", {RLIMIT_AS, 600L << 20}, false, kShortageLine},
      {"address space 1 GB", {RLIMIT_AS, 1L << 30}, false, kShortageLine},
  };
  VirtualDisplay screen(640, 360);
  ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
  for (const Shortage& shortage : shortages) {
    SCOPED_TRACE(shortage.name);
    Launch launch;
    launch.env = {{"SDL_AUDIODRIVER", "dummy"}};
    launch.limits = {shortage.limit};
    Program program(kProgram, screen.name(), launch);
    std::optional<int> status = program.waitForExit(shortage.failsAtStart ? kExitWaitMs : 5000);
    if (!status) {
      ASSERT_FALSE(shortage.failsAtStart) << "still running: " << program.standardError();
      continue;  // it runs within the limit: the destructor ends it
    }
    EXPECT_EQ(*status, 1) << program.standardError();
    EXPECT_TRUE(endsWithOneFailureLine(program.standardError(), shortage.line));
  }
}

// A flood of key lines into a standard error nobody reads: the log must not
// stop the event loop, so the quit still works.
TEST(UnreadStandardError, KeyFloodThenQuitStillEndsTheProgram) {
  const char* quits[] = {"ctrl+q", "close"};
  for (const char* quit : quits) {
    SCOPED_TRACE(quit);
    VirtualDisplay screen(640, 360);
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Launch launch;
    launch.unreadStandardError = true;
    Program program(kProgram, screen.name(), launch);
    ASSERT_TRUE(waitForWindowOn(screen.name()));
    // 3000 lines of about 50 bytes: more than twice what a pipe holds.
    std::vector<std::string> keys = {"xdotool", "key", "--delay", "0"};
    for (int i = 0; i < 1500; ++i) keys.push_back("a");
    ASSERT_EQ(run(screen.name(), keys), 0);
    if (std::string(quit) == "close") {
      ASSERT_TRUE(sendDeleteWindow(screen.name()));
    } else {
      ASSERT_EQ(run(screen.name(), {"xdotool", "key", "ctrl+q"}), 0);
    }
    std::optional<int> status = program.waitForExit(kExitWaitMs);
    ASSERT_TRUE(status.has_value()) << "still running after " << quit;
    EXPECT_EQ(*status, 0);
  }
}

// Killed while vok starts: before it connects, while SDL sets up, while the
// renderer probe makes its context, or once the window is up. Each delay
// once; the rate over a hundred tries is a measurement, not a test.
TEST(LosingTheDisplay, WhileStartingIsOneLineOfVoksOwnNeverACrash) {
  for (int delayMs : {30, 60, 90, 120, 150}) {
    SCOPED_TRACE("killed after " + std::to_string(delayMs) + " ms");
    VirtualDisplay screen(640, 360);
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(kProgram, screen.name());
    sleepMs(delayMs);
    screen.kill();
    std::optional<int> status = program.waitForExit(kExitWaitMs);
    ASSERT_TRUE(status.has_value()) << "still running: " << program.standardError();
    EXPECT_EQ(*status, 1) << program.standardError();
    EXPECT_FALSE(logHasLine(program.standardError(), "XIO")) << "Xlib's own line:\n" << program.standardError();
    EXPECT_TRUE(endsWithOneFailureLine(
        program.standardError(),
        "(lost the connection to the X server at :[0-9]+|cannot open the display \":[0-9]+\": no X server answers there)"));
  }
}

// A server that accepts the connection and never sends its set-up: Xlib
// would wait for ever; vok gives it ten seconds.
TEST(SilentServer, ASetUpThatNeverComesEndsWithOneLine) {
  SilentServer server;
  ASSERT_TRUE(server.ok()) << "no free display number from :900 to :999";
  Program program(kProgram, server.name());
  std::optional<int> status = program.waitForExit(6 * kExitWaitMs);
  ASSERT_TRUE(status.has_value()) << "still waiting for the server";
  EXPECT_EQ(*status, 1);
  EXPECT_TRUE(endsWithOneFailureLine(
      program.standardError(),
      "the X server at " + server.name() + " accepted the connection but did not answer within 10 s"));
}

// Started with standard descriptors closed (`vok 2>&-`), vok runs as it
// would otherwise, its lines going nowhere, and ends as it would: by
// itself, on SIGTERM in a fixed-count run, or refusing a setting.
TEST(ClosedStandardDescriptors, TheRunIsAsUsual) {
  struct Case {
    std::vector<int> closed;
    std::vector<std::string> args;
    bool terminate;  // SIGTERM once the window is up
    int status;
  } cases[] = {
      {{2}, {"--seconds=2"}, false, 0},
      {{2}, {"--sprites=10"}, true, 0},
      {{1, 2}, {"--seconds=2", "--sprites=10"}, false, 0},
      {{0, 1, 2}, {"--seconds=2"}, false, 0},
      {{2}, {"--sprites=-1"}, false, 2},
  };
  VirtualDisplay screen(640, 360);
  ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
  for (const Case& c : cases) {
    std::string closed;
    for (int fd : c.closed) closed += " " + std::to_string(fd);
    SCOPED_TRACE("closed" + closed + ", " + c.args[0]);
    Launch launch;
    launch.args = c.args;
    launch.closedDescriptors = c.closed;
    Program program(kProgram, screen.name(), launch);
    if (c.terminate) {
      ASSERT_TRUE(waitForWindowOn(screen.name())) << "no window";
      kill(program.pid(), SIGTERM);
    }
    std::optional<int> status = program.waitForExit(kExitWaitMs);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, c.status);
  }
}

// Standard error a pipe that is full and never read: the one line of a
// refusal or a failure cannot be written, and vok ends all the same.
TEST(FullStandardError, RefusalsAndFailuresStillEndTheProgram) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    bool display;
    int status;
  } cases[] = {
      {"a held count out of range", {{"VOK_SPRITES", "-1"}}, {}, true, 2},
      {"an unknown present", {{"VOK_PRESENT", "fast"}}, {}, true, 2},
      {"a real-time request not on or off", {{"VOK_REALTIME", "maybe"}}, {}, true, 2},
      {"no seconds", {{"VOK_SECONDS", "0"}}, {}, true, 2},
      {"no display", {}, {}, false, 1},
      {"a fixed-count run ending by itself", {}, {"--seconds=2", "--sprites=10"}, true, 0},
  };
  VirtualDisplay screen(640, 360);
  ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launch launch;
    launch.env = c.env;
    launch.args = c.args;
    launch.fullStandardError = true;
    Program program(kProgram, c.display ? screen.name() : "", launch);
    std::optional<int> status = program.waitForExit(kExitWaitMs);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, c.status);
  }
}

// The band of address-space limits in which Mesa crashed or aborted inside
// the renderer probe: vok runs (on the software present), or ends with one
// line naming memory. Each limit once; a hundred tries are a measurement.
TEST(ShortOfMemory, WhereOpenGLCrashedVokRunsOrNamesMemory) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow: no limit is meaningful";
  struct Case {
    long kilobytes;
    const char* present;
  } cases[] = {{350000, "auto"}, {500000, "auto"}, {650000, "auto"}, {700000, "auto"},
               {850000, "auto"}, {1025000, "auto"}, {650000, "gl"},  {700000, "gl"}};
  VirtualDisplay screen(640, 360);
  ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kilobytes) + " KB, present " + c.present);
    Launch launch;
    launch.env = {{"SDL_AUDIODRIVER", "dummy"}};
    launch.args = {"--seconds=2", std::string("--present=") + c.present};
    launch.limits = {{RLIMIT_AS, c.kilobytes * 1024}};
    Program program(kProgram, screen.name(), launch);
    std::optional<int> status = program.waitForExit(kExitWaitMs);
    ASSERT_TRUE(status.has_value()) << "still running: " << program.standardError();
    if (*status == 0) continue;
    EXPECT_EQ(*status, 1) << program.standardError();
    EXPECT_TRUE(endsWithOneFailureLine(program.standardError(),
                                       "(not enough memory|out of memory|.*under a memory limit).*"));
  }
}

// Where OpenGL cannot serve (a server without GLX, a GL library without its
// driver) the software present, which needs neither, runs and says why it
// serves; a GL present asked for says why it cannot.
TEST(WithoutOpenGL, TheSoftwarePresentRunsAndSaysWhy) {
  struct Case {
    const char* name;
    bool glx;
    std::map<std::string, std::string> env;
    const char* present;
    int status;
    const char* line;  // searched for in the log
  } cases[] = {
      {"no GLX", false, {}, "auto", 0,
       "present: software, XShm \\(no hardware renderer: the display offers no OpenGL \\(GLX\\)\\)"},
      {"no GLX, gl asked for", false, {}, "gl", 1,
       "\nvok: OpenGL cannot make a context here: the display offers no OpenGL \\(GLX\\)\n$"},
      {"no GL driver", true, {{"LIBGL_DRIVERS_PATH", "/nonexistent"}}, "auto", 0,
       "present: software, XShm \\(no hardware renderer: [^)]+\\)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerOptions options;
    options.glx = c.glx;
    VirtualDisplay screen(640, 360, options);
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Launch launch;
    launch.env = c.env;
    launch.args = {"--seconds=2", std::string("--present=") + c.present};
    Program program(kProgram, screen.name(), launch);
    std::optional<int> status = program.waitForExit(kExitWaitMs);
    ASSERT_TRUE(status.has_value()) << "still running: " << program.standardError();
    EXPECT_EQ(*status, c.status) << program.standardError();
    std::string log = "\n" + program.standardError();
    EXPECT_TRUE(logHasLine(log, c.line)) << "want \"" << c.line << "\" in:" << log;
  }
}

// The second screen of a two-screen server (DISPLAY=:N.1): every present
// runs there, the software one with a visual of the screen its window is on.
TEST(SecondScreen, EveryPresentRuns) {
  ServerOptions options;
  options.screens = 2;
  VirtualDisplay screen(640, 360, options);
  ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
  for (const char* present : {"auto", "software", "gl"}) {
    SCOPED_TRACE(present);
    Launch launch;
    launch.args = {"--seconds=2", std::string("--present=") + present};
    Program program(kProgram, screen.name() + ".1", launch);
    std::optional<int> status = program.waitForExit(kExitWaitMs);
    ASSERT_TRUE(status.has_value()) << "still running: " << program.standardError();
    EXPECT_EQ(*status, 0) << program.standardError();
    EXPECT_TRUE(logHasLine(program.standardError(), "present: (gl|software)")) << program.standardError();
  }
}

// SIGTERM in the first moments of a fixed-count run on the GL present, while
// the display link compiles its first shaders, or a close as soon as the
// window is up: the run ends cleanly, or (before it watched for the signal)
// by the signal itself; never an abort or a crash. A few tries each; the
// rate over a hundred is a measurement.
TEST(EarlyEnd, WhileThreadsStartTheRunEndsCleanly) {
  struct Case {
    const char* how;
    int delayMs;
  } cases[] = {{"SIGTERM", 0},   {"SIGTERM", 20},  {"SIGTERM", 40}, {"SIGTERM", 60}, {"SIGTERM", 90},
               {"SIGTERM", 120}, {"SIGTERM", 150}, {"close", 0},    {"close", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " after " + std::to_string(c.delayMs) + " ms");
    VirtualDisplay screen(640, 360);
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Launch launch;
    launch.args = {"--sprites=100", "--present=gl"};
    Program program(kProgram, screen.name(), launch);
    if (std::string(c.how) == "close") {
      ASSERT_TRUE(waitForWindowOn(screen.name())) << program.standardError();
      ASSERT_TRUE(sendDeleteWindow(screen.name()));
    } else {
      sleepMs(c.delayMs);
      kill(program.pid(), SIGTERM);
    }
    std::optional<int> status = program.waitForExit(kExitWaitMs);
    ASSERT_TRUE(status.has_value()) << "still running: " << program.standardError();
    EXPECT_TRUE(*status == 0 || *status == -SIGTERM) << "status " << *status << ":\n" << program.standardError();
    EXPECT_FALSE(logHasLine(program.standardError(), "(^|\n)vok: ")) << program.standardError();
  }
}

}  // namespace
}  // namespace vok::e2e
