// The Window's event handlers: the pointer flip into sharedInput and the key log.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "host/mac/host_state.h"
#include "host/mac/window.h"
#include "platform/process/log_writer.h"

namespace vok::host::mac {
namespace {

class WindowInput : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = NSAutoreleasePool::alloc()->init();
    // The handlers work through the globals sharedInput and viewHeight, so both are set before any
    // event is sent.
    sharedInput = &input_;
    viewHeight = 1080;
    window_ = static_cast<Window*>(Window::alloc()->initWithContentRect(NSMakeRect(0, 0, 1920, 1080), 3, 2, YES));
  }
  void TearDown() override {
    window_->release();
    // The pointer leads into this fixture, which is destroyed after the test, so it must not
    // outlive it.
    sharedInput = nullptr;
    viewHeight = 0;
    pool_->release();
  }
  std::int32_t x() const { return input_.pointerX.load(); }
  std::int32_t y() const { return input_.pointerY.load(); }
  std::int32_t button() const { return input_.button.load(); }
  static NSEvent* mouse(NSEventType type, double px, double py) {
    return NSEvent::mouseEventWithType(type, NSMakePoint(px, py), 0);
  }

  NSAutoreleasePool* pool_ = nil;
  runtime::SharedInputState input_{};
  Window* window_ = nil;
};

TEST_F(WindowInput, PressAndReleaseStorePositionThenButton) {
  window_->mouseDown(mouse(NSLeftMouseDown, 10.7, 0.2));
  EXPECT_EQ(x(), 10);
  EXPECT_EQ(y(), 1078) << "1079 - 0.2 = 1078.8, truncated";
  // A pressed button is stored as the largest 32-bit value, not as 1; a release stores 0.
  EXPECT_EQ(button(), 2147483647);
  window_->mouseUp(mouse(NSLeftMouseUp, 10.7, 0.2));
  EXPECT_EQ(x(), 10);
  EXPECT_EQ(y(), 1078);
  EXPECT_EQ(button(), 0);
}

TEST_F(WindowInput, RowsAreFlippedAndTruncatedTowardZero) {
  // The row is viewHeight - 1 - y, here 1079 - y, and the fraction is dropped afterwards. So
  // 1079.5 gives -0.5 and row 0, while 1080 gives -1. Nothing is clamped at this stage; mapPointer
  // does that when it scales to the frame.
  struct Case {
    double px, py;
    std::int32_t wantX, wantY;
  } cases[] = {
      {0, 1080, 0, -1},        // the top edge
      {0, 1079.5, 0, 0},
      {0, 1079, 0, 0},
      {0, 0, 0, 1079},
      {-3.6, 500, -3, 579},    // toward zero, not down
      {2000.9, -20.5, 2000, 1099},  // dragged beyond the window: stored as it comes
      {1919, 1, 1919, 1078},
  };
  for (const Case& c : cases) {
    window_->mouseDragged(mouse(NSLeftMouseDragged, c.px, c.py));
    EXPECT_EQ(x(), c.wantX) << "x of (" << c.px << ", " << c.py << ")";
    EXPECT_EQ(y(), c.wantY) << "y of (" << c.px << ", " << c.py << ")";
  }
}

TEST_F(WindowInput, MovesAndDragsLeaveTheButtonAlone) {
  window_->mouseDown(mouse(NSLeftMouseDown, 1, 1));
  window_->mouseDragged(mouse(NSLeftMouseDragged, 5, 5));
  // The drag stores a new position but must not disturb the pressed state, or a held button would
  // seem released as soon as the pointer moved.
  EXPECT_EQ(button(), 2147483647);
  window_->mouseUp(mouse(NSLeftMouseUp, 5, 5));
  window_->mouseMoved(mouse(NSMouseMoved, 7, 7));
  EXPECT_EQ(button(), 0);
  EXPECT_EQ(x(), 7);
  EXPECT_EQ(y(), 1072);
}

TEST_F(WindowInput, EventsReachTheHandlersThroughTheContentView) {
  // A plain NSView does not handle mouse events itself, so they pass up the responder chain to the
  // window. The other tests call the handlers directly; this one covers the route from sendEvent.
  NSView* view = NSView::alloc()->initWithFrame(NSMakeRect(0, 0, 1920, 1080));
  window_->setContentView(view);
  window_->sendEvent(mouse(NSLeftMouseDown, 100, 79));
  EXPECT_EQ(x(), 100);
  EXPECT_EQ(y(), 1000);
  EXPECT_EQ(button(), 2147483647);
  // The window holds its own reference to its content view, so the one from alloc is given up
  // here.
  view->release();
}

// Converting a double outside the range of int32 is undefined in C++, so the limits are handled
// explicitly. The last line passes NaN, which becomes 0.
TEST(Truncation, SaturatesOutsideTheRange) {
  EXPECT_EQ(truncateToInt32(1e12), 2147483647);
  EXPECT_EQ(truncateToInt32(-1e12), -2147483647 - 1);
  EXPECT_EQ(truncateToInt32(-0.9), 0);
  EXPECT_EQ(truncateToInt32(0.0 / 0.0), 0);
}

// An NSLog line: date, time with milliseconds, name[pid:tid], message.
const char* kLogLine = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [^ \[]+\[\d+:\d+\] )";

// Returns what the given events write to stderr; nil skips an event.
std::string logOf(Window* window, NSEvent* down, NSEvent* up) {
  ::testing::internal::CaptureStderr();
  if (down) window->keyDown(down);
  if (up) window->keyUp(up);
  // The log is written asynchronously, so it must be drained before the capture ends or lines
  // could be missing. EXPECT rather than ASSERT, which cannot be used in a function that returns a
  // value and would leave the capture open.
  EXPECT_TRUE(platform::drainLog(20000)) << "the log writer did not catch up";
  return ::testing::internal::GetCapturedStderr();
}

TEST_F(WindowInput, KeysAreLoggedOnceAndRepeatsAreNot) {
  NSEvent* down = NSEvent::keyEventWithType(NSKeyDown, 0, "a"_ns, "a"_ns, NO);
  NSEvent* repeat = NSEvent::keyEventWithType(NSKeyDown, 0, "a"_ns, "a"_ns, YES);
  NSEvent* up = NSEvent::keyEventWithType(NSKeyUp, 0, "a"_ns, "a"_ns, NO);
  std::string got = logOf(window_, down, up);
  EXPECT_TRUE(std::regex_match(got, std::regex(std::string(kLogLine) + "Down a\n" + kLogLine + "up a\n"))) << got;
  // The whole capture must be empty, so a repeated key press may log nothing at all, not even a
  // prefix.
  EXPECT_EQ(logOf(window_, repeat, nil), "");
  // The two strings differ on purpose: the first holds the characters as typed, the second those
  // without modifiers. Expecting "up A" shows that the first is logged.
  NSEvent* repeatUp = NSEvent::keyEventWithType(NSKeyUp, 0, "A"_ns, "a"_ns, YES);
  got = logOf(window_, nil, repeatUp);
  EXPECT_TRUE(std::regex_match(got, std::regex(std::string(kLogLine) + "up A\n"))) << "releases are not tested for repeats: " << got;
}

TEST(WindowClose, EndsTheProcessWithStatusZero) {
  // In this style the child runs the test binary afresh instead of continuing from a fork of a
  // process with several threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the audio test leaves a device thread running
  // If close() returned, the exit(3) after it would give the wrong status and fail the test. The
  // empty pattern accepts any output on stderr.
  EXPECT_EXIT(
      {
        NSAutoreleasePool::alloc()->init();
        Window* window = static_cast<Window*>(Window::alloc()->initWithContentRect(NSMakeRect(0, 0, 320, 180), 3, 2, YES));
        window->setDelegate(window);
        window->close();
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vok::host::mac
