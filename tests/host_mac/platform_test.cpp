// The stand-in frameworks under the host, where they can run without a window.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/audiotoolbox.h"
#include "platform/coregraphics.h"
#include "platform/opengl.h"
#include "platform/present/llvmpipe_threads.h"
#include "platform/process/failure.h"
#include "platform/process/log_writer.h"
#include "platform/process/standard_descriptors.h"
#include "platform/refresh/refresh_timing.h"

namespace {

// An object that counts its deallocations.
class Counted : public NSObject {
 public:
  static Counted* make(int* freed) {
    auto* object = new Counted;
    object->freed_ = freed;
    return object;
  }

 protected:
  void dealloc() override {
    ++*freed_;
    NSObject::dealloc();
  }

 private:
  int* freed_ = nullptr;
};

TEST(AutoreleasePool, ReleasesWhatWasAutoreleasedIntoIt) {
  int freed = 0;
  NSAutoreleasePool* outer = NSAutoreleasePool::alloc()->init();
  Counted::make(&freed)->autorelease();
  NSAutoreleasePool* inner = NSAutoreleasePool::alloc()->init();
  Counted* kept = Counted::make(&freed);
  kept->retain();
  kept->autorelease();
  Counted::make(&freed)->autorelease();
  inner->release();
  EXPECT_EQ(freed, 1) << "the inner pool frees its own object only";
  EXPECT_EQ(kept->retainCount(), 1u);
  kept->release();
  EXPECT_EQ(freed, 2);
  NSAutoreleasePool::alloc()->init();  // pushed after outer, never released by hand
  Counted::make(&freed)->autorelease();
  outer->release();
  EXPECT_EQ(freed, 4) << "releasing a pool drains the pools pushed after it";
}

TEST(AutoreleasePool, ConstantsIgnoreRetainAndRelease) {
  NSString* constant = "text"_ns;
  constant->release();
  constant->release();
  EXPECT_STREQ(constant->UTF8String(), "text");
  EXPECT_EQ("text"_ns, constant) << "one object per literal";
}

BOOL answerOne(Class, SEL) { return YES; }
BOOL answerTwo(Class, SEL) { return NO; }

TEST(ClassRuntime, ExchangesClassMethodsFoundThroughTheMetaclass) {
  Class base = objc_registerClass("RuntimeTestBase", NSObject::class_(), nullptr);
  Class derived = objc_registerClass("RuntimeTestDerived", base, nullptr);
  SEL one = sel_registerName("one");
  SEL two = sel_registerName("two");
  EXPECT_EQ(sel_registerName("one"), one) << "selectors are interned";
  ASSERT_TRUE(class_addMethod(base->isa, one, reinterpret_cast<IMP>(&answerOne)));
  ASSERT_TRUE(class_addMethod(base->isa, two, reinterpret_cast<IMP>(&answerTwo)));
  EXPECT_FALSE(class_addMethod(base->isa, one, reinterpret_cast<IMP>(&answerTwo)));
  EXPECT_EQ(class_getInstanceMethod(base, one), nullptr) << "class methods live on the metaclass";
  EXPECT_TRUE(objc_msgSendClass<BOOL>(derived, one)) << "inherited from the superclass's metaclass";
  method_exchangeImplementations(class_getClassMethod(base, one), class_getClassMethod(base, two));
  EXPECT_FALSE(objc_msgSendClass<BOOL>(derived, one));
  EXPECT_TRUE(objc_msgSendClass<BOOL>(derived, two));
  EXPECT_EQ(objc_getClass("RuntimeTestDerived"), derived);
  EXPECT_EQ(objc_getClass("NoSuchClass"), nullptr);
}

TEST(ClassRuntime, AnUnknownSelectorEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  NSObject* object = NSObject::alloc()->init();
  EXPECT_DEATH(object->performSelector(sel_registerName("noSuchMethod:"), nil),
               "-\\[NSObject noSuchMethod:\\]: unrecognized selector");
  object->release();
}

std::string format(const char* text, ...) {
  va_list args;
  va_start(args, text);
  std::string out = NSFormatString(text, args);
  va_end(args);
  return out;
}

TEST(Formatting, ObjectsNumbersAndText) {
  EXPECT_EQ(format("%@ %@", "About"_ns, "vok"_ns), "About vok");
  EXPECT_EQ(format("Down %@", static_cast<id>(nil)), "Down (null)");
  EXPECT_EQ(format("%d%% of %ld, %s %c", -5, 7L, "x", 'y'), "-5% of 7, x y");
  EXPECT_EQ(format("50%"), "50");
}

TEST(NoDisplay, NoScreenAndNoPixelFormat) {
  NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
  EXPECT_EQ(NSScreen::mainScreen(), nil);
  const NSOpenGLPixelFormatAttribute attributes[] = {NSOpenGLPFAWindow, NSOpenGLPFAColorSize, 32, 0};
  EXPECT_EQ(NSOpenGLPixelFormat::alloc()->initWithAttributes(attributes), nil);
  pool->release();
}

TEST(WindowLevels, MainMenuLevelIsAboveNormalWindows) {
  EXPECT_GT(CGWindowLevelForKey(kCGMainMenuWindowLevelKey) + 1, kCGNormalWindowLevel);
  EXPECT_EQ(CGWindowLevelForKey(kCGNormalWindowLevelKey), kCGNormalWindowLevel);
}

TEST(RefreshTiming, OverrunsWaitForTheFollowingBoundary) {
  const std::int64_t p = 16'666'667;
  struct Case {
    const char* what;
    bool swapPaced;
    std::int64_t start, end;  // relative to the due time 0
    std::int64_t want;
  } cases[] = {
      {"on time", false, 0, p / 4, p},
      {"ended at the boundary", false, 0, p, p},
      {"overran a little", false, 0, p + 1, 2 * p},
      {"overran by a third", false, 0, p + p / 3, 2 * p},
      {"overran two refreshes", false, 0, 2 * p + 5, 3 * p},
      {"woke late, on time", false, p / 10, p / 2, p},
      {"swap waited for the refresh", true, 0, p - 100, p - 100},
      {"swap waited past the boundary", true, 0, p + 200, p + 200},
      {"swap did not wait", true, 0, p / 4, p},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vok::platform::nextRefreshDue(c.swapPaced, 0, c.start, c.end, p), c.want) << c.what;
  }
}

TEST(SoftwarePresent, UsesAFewThreadsAndKeepsTheUsersChoice) {
  EXPECT_EQ(vok::platform::llvmpipeThreads(1), 1u);
  EXPECT_EQ(vok::platform::llvmpipeThreads(2), 2u);
  EXPECT_EQ(vok::platform::llvmpipeThreads(4), 4u);
  EXPECT_EQ(vok::platform::llvmpipeThreads(16), 4u);
  EXPECT_EQ(vok::platform::llvmpipeThreads(0), 4u);  // unknown

  const char* before = std::getenv("LP_NUM_THREADS");
  std::string saved = before ? before : "";
  setenv("LP_NUM_THREADS", "7", 1);
  vok::platform::limitLlvmpipeThreads();
  EXPECT_STREQ(std::getenv("LP_NUM_THREADS"), "7");
  unsetenv("LP_NUM_THREADS");
  vok::platform::limitLlvmpipeThreads();
  ASSERT_NE(std::getenv("LP_NUM_THREADS"), nullptr);
  EXPECT_LE(std::atoi(std::getenv("LP_NUM_THREADS")), 4);
  EXPECT_GE(std::atoi(std::getenv("LP_NUM_THREADS")), 1);
  if (before) {
    setenv("LP_NUM_THREADS", saved.c_str(), 1);
  } else {
    unsetenv("LP_NUM_THREADS");
  }
}

void ignoreBuffer(void*, AudioQueueRef, AudioQueueBufferRef) {}

TEST(AudioQueue, RefusesWhatItCannotPlay) {
  AudioStreamBasicDescription format{44100, kAudioFormatLinearPCM, kAudioFormatFlagIsFloat, 4, 1, 4, 1, 32, 0};
  AudioQueueRef queue = nullptr;
  EXPECT_NE(AudioQueueNewOutput(&format, &ignoreBuffer, nullptr, nullptr, kCFRunLoopCommonModes, 0, &queue), noErr);
  format = {44100, kAudioFormatLinearPCM, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked, 2, 1, 2, 1, 16, 0};
  auto* runLoop = reinterpret_cast<CFRunLoopRef>(&format);
  EXPECT_NE(AudioQueueNewOutput(&format, &ignoreBuffer, nullptr, runLoop, kCFRunLoopCommonModes, 0, &queue), noErr)
      << "callbacks come on the queue's own thread only";
  ASSERT_EQ(AudioQueueNewOutput(&format, &ignoreBuffer, nullptr, nullptr, kCFRunLoopCommonModes, 0, &queue), noErr);
  AudioQueueBufferRef buffer = nullptr;
  ASSERT_EQ(AudioQueueAllocateBuffer(queue, 8, &buffer), noErr);
  buffer->mAudioDataByteSize = 9;
  EXPECT_NE(AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr), noErr) << "more bytes than the buffer holds";
  EXPECT_EQ(AudioQueueEnqueuedBufferCount(queue), 0u);
}

}  // namespace

// Standard error a pipe that nobody reads while far more than the queue and
// the pipe hold is logged: every call returns (a blocking one would hang the
// test), the lines past the queue are dropped and counted, and once the pipe
// is read again everything kept arrives in order with one note of the loss.
TEST(LogWriter, NeverBlocksOnAFullStandardErrorAndCountsWhatItDrops) {
  ASSERT_TRUE(vok::platform::drainLog(20000));
  const std::string body(99, 'x');
  int saved = dup(STDERR_FILENO);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // What can take lines without dropping any: the pipe, one batch the writer
  // holds while its write blocks, and the queue itself. A tenth more than all
  // of them must drop some, however the threads interleave.
  const int pipeBytes = fcntl(ends[1], F_GETPIPE_SZ);
  ASSERT_GT(pipeBytes, 0);
  const std::size_t absorbed = static_cast<std::size_t>(pipeBytes) + 2 * vok::platform::kLogQueueBytes;
  const int lines = static_cast<int>(absorbed * 11 / 10 / (body.size() + 1));
  dup2(ends[1], STDERR_FILENO);
  close(ends[1]);
  std::uint64_t droppedBefore = vok::platform::droppedLogLines();
  for (int i = 0; i < lines; ++i) vok::platform::queueLogLine(body + "\n");
  std::uint64_t dropped = vok::platform::droppedLogLines() - droppedBefore;
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  });
  bool drained = vok::platform::drainLog(20000);
  dup2(saved, STDERR_FILENO);  // the pipe's last writer goes: the reader sees its end
  close(saved);
  reader.join();
  close(ends[0]);
  ASSERT_TRUE(drained);
  EXPECT_GT(dropped, 0u);
  ASSERT_GE(got.size(), 2u);
  std::size_t lastLine = got.rfind('\n', got.size() - 2) + 1;
  std::string kept = got.substr(0, lastLine);
  EXPECT_EQ(got.substr(lastLine),
            std::string(program_invocation_short_name) + ": " + std::to_string(dropped) +
                " log lines were dropped while standard error could not take them\n");
  EXPECT_EQ(kept.size(), (lines - dropped) * (body.size() + 1));
  EXPECT_EQ(kept.find_first_not_of("x\n"), std::string::npos) << "a note among the kept lines";
}

// fail() is one line with the program's name and status 1, also when
// standard error cannot take it.
TEST(Failure, OneLineAndStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(vok::platform::fail(vok::platform::ExitStatus::environment, "cannot start ", "the thing", ": ",
                                  "Resource temporarily unavailable"),
              ::testing::ExitedWithCode(1), "^[^\n]+: cannot start the thing: Resource temporarily unavailable\n$");
  EXPECT_EXIT(
      {
        int ends[2];
        if (pipe(ends) != 0) std::exit(3);
        std::string fill(1 << 20, 'x');
        dup2(ends[1], STDERR_FILENO);
        fcntl(ends[1], F_SETFL, O_NONBLOCK);
        while (write(ends[1], fill.data(), fill.size()) > 0) {
        }
        fcntl(ends[1], F_SETFL, 0);
        vok::platform::fail(vok::platform::ExitStatus::environment, "standard error is full");
      },
      ::testing::ExitedWithCode(1), "");
}

// While standard error is sent nowhere for a library's sake, the log's lines
// still reach the standard error of before; what is written to standard error
// directly meanwhile does not, and once it ends standard error is as before.
TEST(LogWriter, LinesGetThroughWhileStandardErrorIsQuiet) {
  ASSERT_TRUE(vok::platform::drainLog(20000));
  int saved = dup(STDERR_FILENO);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  dup2(ends[1], STDERR_FILENO);
  close(ends[1]);
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  });
  bool drained;
  {
    vok::platform::QuietStandardError quiet;
    vok::platform::QuietStandardError nested;  // does nothing while the first lives
    EXPECT_EQ(write(STDERR_FILENO, "library\n", 8), 8);
    vok::platform::queueLogLine("while quiet\n");
    drained = vok::platform::drainLog(20000);
  }
  vok::platform::queueLogLine("after\n");
  drained = vok::platform::drainLog(20000) && drained;
  ASSERT_EQ(write(STDERR_FILENO, "direct\n", 7), 7);
  dup2(saved, STDERR_FILENO);  // the pipe's last writer goes: the reader sees its end
  close(saved);
  reader.join();
  close(ends[0]);
  EXPECT_TRUE(drained);
  EXPECT_EQ(got, "while quiet\nafter\ndirect\n");
}

namespace {

bool isDevNull(int fd) {
  struct stat got {}, null {};
  return fstat(fd, &got) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(got.st_mode) && got.st_rdev == null.st_rdev;
}

}  // namespace

// Each closed standard descriptor comes back as /dev/null, in its own number,
// and the next descriptor opened is past them; open ones are left alone. In a
// child, which makes only async-signal-safe calls (the test has threads).
TEST(StandardDescriptors, ClosedOnesAreOpenedOnDevNull) {
  const std::vector<std::vector<int>> closings = {{2}, {1, 2}, {0, 2}, {0, 1, 2}};
  for (const std::vector<int>& closing : closings) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      bool stdoutClosed = false;
      for (int fd : closing) {
        close(fd);
        stdoutClosed = stdoutClosed || fd == STDOUT_FILENO;
      }
      vok::platform::openMissingStandardDescriptors();
      int bad = 0;
      for (int fd : closing) bad += !isDevNull(fd);
      if (!stdoutClosed && isDevNull(STDOUT_FILENO)) ++bad;
      int next = open("/dev/null", O_RDONLY);
      if (next <= STDERR_FILENO) ++bad;
      _exit(bad == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::string closed;
    for (int fd : closing) closed += " " + std::to_string(fd);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "closed" << closed;
  }
}
