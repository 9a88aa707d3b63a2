// vok when its surroundings fail: the X server dies, the window is destroyed,
// memory or threads run out, standard error is a pipe nobody reads. Every
// case ends the program within a generous bound, never a hang, and a failure
// is exactly one "vok: " line with status 1.
#include <gtest/gtest.h>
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

}  // namespace
}  // namespace vok::e2e
