// vok on a virtual X server of its own, driven with xdotool: window size,
// picture, readout, keys, quitting, closing, audio and the missing display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <sys/stat.h>

#include "app/readout_layout.h"
#include "host/frame_layout.h"
#include "tests/e2e/harness.h"
#include "tools/readout/readout.h"

namespace vok::e2e {
namespace {

// VOK_E2E_PROGRAM names another binary to drive, for trying a build by hand.
const std::string kProgram = std::getenv("VOK_E2E_PROGRAM") ? std::getenv("VOK_E2E_PROGRAM") : VOK_PROGRAM;
const std::string kReadout = VOK_READOUT;
// An NSLog line: date, time with milliseconds, name[pid:tid], message.
const std::string kLogPrefix = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [^ \[]+\[\d+:\d+\] )";

// Polls until the window is on the display and grabbed; false after ~15 s.
bool waitForWindow(const std::string& display, readout::Grab& grab) {
  std::string error;
  for (int i = 0; i < 150; ++i) {
    if (readout::grabWindow(display, "vok", grab, error)) return true;
    sleepMs(100);
  }
  ADD_FAILURE() << "no vok window: " << error;
  return false;
}

int countMatches(const std::string& text, const std::string& line) {
  std::regex pattern("^" + kLogPrefix + line + "$");
  std::istringstream lines(text);
  int n = 0;
  for (std::string l; std::getline(lines, l);) n += std::regex_match(l, pattern) ? 1 : 0;
  return n;
}

// The program's standard error once every pattern has matched at least
// once, or after ~10 s: its log lines are written by a thread of their own
// and may trail the events that caused them.
std::string logHolding(const Program& program, const std::vector<std::string>& lines) {
  std::string log;
  for (int i = 0; i < 100; ++i, sleepMs(100)) {
    log = program.standardError();
    bool all = true;
    for (const std::string& line : lines) all = all && countMatches(log, line) > 0;
    if (all) break;
  }
  return log;
}

// The display, the running program and its window, for one test.
class Running : public ::testing::Test {
 protected:
  void start(int width, int height, const std::map<std::string, std::string>& env = {}) {
    screen_ = std::make_unique<VirtualDisplay>(width, height);
    ASSERT_TRUE(screen_->ok()) << "Xvfb did not start";
    program_ = std::make_unique<Program>(kProgram, screen_->name(), env);
    ASSERT_TRUE(waitForWindow(screen_->name(), grab_)) << program_->standardError();
  }
  int xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(screen_->name(), argv);
  }
  std::unique_ptr<VirtualDisplay> screen_;
  std::unique_ptr<Program> program_;
  readout::Grab grab_;
};

TEST_F(Running, WindowFillsA1920x1080Screen) {
  start(1920, 1080);
  EXPECT_EQ(grab_.width, 1920);
  EXPECT_EQ(grab_.height, 1080);
}

TEST_F(Running, WindowIs1280x720OnA1440x900Screen) {
  start(1440, 900);
  EXPECT_EQ(grab_.width, 1280);
  EXPECT_EQ(grab_.height, 720);
}

// Every scale x scale block of the window shows one frame pixel.
TEST_F(Running, PictureIsTheFrameAtTheWindowScaleWithNearestFiltering) {
  start(1920, 1080);
  sleepMs(500);
  ASSERT_TRUE(waitForWindow(screen_->name(), grab_));
  const int scale = 6;
  int mixedBlocks = 0;
  std::uint32_t first = grab_.pixels[0];
  bool allSame = true;
  for (int by = 0; by < 180; ++by) {
    for (int bx = 0; bx < 320; ++bx) {
      std::uint32_t corner = grab_.pixels[static_cast<std::size_t>(by * scale * 1920 + bx * scale)];
      allSame = allSame && corner == first;
      bool uniform = true;
      for (int y = 0; y < scale && uniform; ++y) {
        for (int x = 0; x < scale && uniform; ++x) {
          uniform = grab_.pixels[static_cast<std::size_t>((by * scale + y) * 1920 + bx * scale + x)] == corner;
        }
      }
      mixedBlocks += uniform ? 0 : 1;
    }
  }
  EXPECT_FALSE(allSame) << "the window shows no picture";
  EXPECT_EQ(mixedBlocks, 0) << "blocks of the window that are not one frame pixel";
}


std::int64_t readoutOf(const std::string& display, std::string& failure) {
  std::string out;
  int status = run(display, {kReadout, "--display", display}, &out);
  if (status != 0) {
    failure = "tools/readout failed with status " + std::to_string(status);
    return -1;
  }
  return std::stoll(out);
}

TEST_F(Running, ReadoutIsAtLeast1024AndGrowsInTheFirstSeconds) {
  start(1920, 1080);
  std::string failure;
  std::int64_t first = -1;
  for (int i = 0; i < 50 && first < 0; ++i, sleepMs(100)) first = readoutOf(screen_->name(), failure);
  ASSERT_GE(first, 1024) << failure;
  std::int64_t later = first;
  for (int i = 0; i < 30 && later <= first; ++i, sleepMs(500)) later = readoutOf(screen_->name(), failure);
  EXPECT_GT(later, first) << "the count did not grow: " << failure;
}


TEST_F(Running, KeyPressAndReleaseLogOneLineEach) {
  start(1920, 1080);
  ASSERT_EQ(xdotool({"key", "a"}), 0);
  sleepMs(400);
  std::string log = logHolding(*program_, {"Down a", "up a"});
  EXPECT_EQ(countMatches(log, "Down a"), 1) << log;
  EXPECT_EQ(countMatches(log, "up a"), 1) << log;
}

TEST_F(Running, HeldKeyLogsOneDownLine) {
  start(1920, 1080);
  ASSERT_EQ(xdotool({"keydown", "a"}), 0);
  sleepMs(700);
  // A press of a key already down is a repeat, whether or not the server repeats by itself.
  xdotool({"keydown", "a"});
  xdotool({"keydown", "a"});
  sleepMs(100);
  ASSERT_EQ(xdotool({"keyup", "a"}), 0);
  sleepMs(400);
  std::string log = logHolding(*program_, {"Down a", "up a"});
  EXPECT_EQ(countMatches(log, "Down a"), 1) << log;
  EXPECT_EQ(countMatches(log, "up a"), 1) << log;
}

TEST_F(Running, ControlQEndsTheProcessWithStatusZero) {
  start(1920, 1080);
  ASSERT_EQ(xdotool({"key", "ctrl+q"}), 0);
  std::optional<int> status = program_->waitForExit(10000);
  ASSERT_TRUE(status.has_value()) << "still running after Ctrl+Q";
  EXPECT_EQ(*status, 0) << program_->standardError();
}

TEST_F(Running, ClosingTheWindowEndsTheProcessWithStatusZero) {
  start(1920, 1080);
  ASSERT_TRUE(sendDeleteWindow(screen_->name()));
  std::optional<int> status = program_->waitForExit(10000);
  ASSERT_TRUE(status.has_value()) << "still running after WM_DELETE_WINDOW";
  EXPECT_EQ(*status, 0) << program_->standardError();
}

long fileSize(const std::string& path) {
  struct stat s{};
  return stat(path.c_str(), &s) == 0 ? static_cast<long>(s.st_size) : -1;
}

// SDL's disk driver writes the device's stream to a file, pausing a buffer's
// duration after each buffer. A loaded machine only makes it slower, so the
// rate has an upper bound alone: 44100 mono 16-bit frames are 88200 bytes a
// second, and a stereo or 32-bit stream (twice that or more) cannot pass it.
// The real-time rate itself is a figure for a quiet machine, not a test.
TEST_F(Running, DiskAudioIsMonoSixteenBitSilenceNoFasterThanRealTime) {
  char pattern[] = "/tmp/vok-audio-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string file = std::string(pattern) + "/stream.raw";
  start(1920, 1080, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", file}});
  for (int i = 0; i < 100 && fileSize(file) <= 0; ++i) sleepMs(50);
  sleepMs(500);
  auto t0 = std::chrono::steady_clock::now();
  long size0 = fileSize(file);
  sleepMs(2000);
  long size1 = fileSize(file);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GT(size1, size0) << "the stream stopped";
  EXPECT_LT((size1 - size0) / seconds, 88200 * 1.25) << "bytes per second";
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GT(bytes.size(), 0u);
  EXPECT_EQ(bytes.size() % 2, 0u) << "not whole 16-bit samples";
  EXPECT_EQ(bytes.find_first_not_of('\0'), std::string::npos) << "the stream is not silence";
  std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
}

// The readout is read from a small grab: it must give the frame pixels of
// every readout cell exactly as a grab of the whole window does.
TEST(ReadoutArea, CoversEveryReadoutCellAtAnyScale) {
  std::string error;
  const runtime::BitmapFont* font = readout::readoutFont(error);
  ASSERT_NE(font, nullptr) << error;
  const std::int32_t cell = font->glyphWidth + app::kGlyphSpacing;
  struct Size {
    std::int32_t width, height;
  } sizes[] = {{1920, 1080}, {1440, 900}, {1000, 600}, {320, 180}, {333, 200}};
  for (Size size : sizes) {
    readout::Grab whole;
    whole.width = size.width;
    whole.height = size.height;
    for (std::int32_t y = 0; y < size.height; ++y) {
      for (std::int32_t x = 0; x < size.width; ++x) whole.pixels.push_back(static_cast<std::uint32_t>(y * 7919 + x));
    }
    readout::Area area = readout::readoutArea(size.width, size.height);
    readout::Grab part;
    part.x = area.x;
    part.y = area.y;
    part.width = area.width;
    part.height = area.height;
    part.windowWidth = size.width;
    part.windowHeight = size.height;
    for (std::int32_t y = area.y; y < area.y + area.height; ++y) {
      for (std::int32_t x = area.x; x < area.x + area.width; ++x) {
        part.pixels.push_back(whole.pixels[static_cast<std::size_t>(y * size.width + x)]);
      }
    }
    std::int32_t scale = 0;
    std::vector<std::uint32_t> expected = readout::frameOf(whole, scale);
    std::vector<std::uint32_t> got = readout::frameOf(part, scale);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(host::kFrameWidth * host::kFrameHeight));
    std::int32_t wrong = 0;
    for (std::int32_t y = app::kReadoutTop; y < app::kReadoutTop + font->glyphHeight; ++y) {
      for (std::int32_t x = app::kReadoutRight - cell * 9; x < app::kReadoutRight; ++x) {
        std::size_t i = static_cast<std::size_t>(y * host::kFrameWidth + x);
        wrong += got[i] == expected[i] ? 0 : 1;
      }
    }
    EXPECT_EQ(wrong, 0) << size.width << " x " << size.height;
    EXPECT_LT(part.pixels.size(), whole.pixels.size() / 4) << "the area is not the readout's strip";
  }
}

// Xvfb has no hardware renderer, so the software present serves the window.
TEST_F(Running, SaysOnceWhichPresentRanAndWhy) {
  start(1920, 1080);
  const std::string line = R"(present: software, XShm \(no hardware renderer: [^)]*(\)[^)]*)*\))";
  sleepMs(300);
  std::string log = logHolding(*program_, {line});
  EXPECT_EQ(countMatches(log, line), 1) << log;
}

TEST(NoDisplay, ExitsNonZeroWithOneLineNamingTheCause) {
  Program program(kProgram, "");
  std::optional<int> status = program.waitForExit(15000);
  ASSERT_TRUE(status.has_value()) << "still running with no display";
  EXPECT_GT(*status, 0) << "an exit status, not a signal";
  std::string log = program.standardError();
  EXPECT_TRUE(std::regex_match(log, std::regex("[^\n]*display[^\n]*\n"))) << "got: " << log;
}

}  // namespace
}  // namespace vok::e2e
