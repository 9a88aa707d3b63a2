/*
 * Drives a frame host one frameStep call at a time, with a made-up clock and a client that counts
 * its calls, and checks layout, pointer mapping and pacing. A call maps the input into the host's
 * copy, runs no, one or two client updates and renders if they went on. Each sixtieth call is a
 * mark, where the time since the mark before gives the display rate and sets the pacing of later
 * calls. The measured rate is a global shared by the hosts, so the fixture clears it around each
 * test.
 */
#include "host/frame_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/array.h"
#include "runtime/blit.h"
#include "runtime/client.h"

namespace vok::host {
namespace {

using runtime::ClientCallbacks;

// A client that counts its calls; update answers from `answers` when set.
struct CountingClient : Client {
  std::int32_t updates = 0;
  std::int32_t renders = 0;
  std::function<std::int32_t(std::int32_t)> answer;  // update number -> result
  InputState lastInput{};
};

// An update is counted before answer is asked, so the first is number 1. Without an answer the
// result is 1, which lets the frame go on; 0 stops it before the render.
std::int32_t countUpdate(Client* client, InputState* input) {
  auto& c = *static_cast<CountingClient*>(client);
  ++c.updates;
  c.lastInput = *input;
  return c.answer ? c.answer(c.updates) : 1;
}
// Puts the render count into pixel 0, so that the buffer itself shows which render filled it last.
void countRender(Client* client, IntArray* frameBuffer) {
  auto& c = *static_cast<CountingClient*>(client);
  ++c.renders;
  (*frameBuffer)[0] = c.renders;
}
void noAudio(Client*, runtime::ShortArray*, std::int32_t) {}
const ClientCallbacks kCounting = {countUpdate, countRender, noAudio};

// What one frameStep call did.
struct CallRecord {
  std::int32_t updates;
  bool rendered;
  bool presented;  // result not none
};

class FrameHostTest : public ::testing::Test {
 protected:
  // Runs after the members are set up, so the arrays and the host are allocated with memory_ in
  // force. That needs memory_ and scope_ to stay declared in this order.
  FrameHostTest() {
    runtime::displayRate = 0;
    client.callbacks = &kCounting;
    vertices = runtime::newArray<std::int32_t>(8);
    texCoords = runtime::newArray<std::int32_t>(8);
    host = createFrameHost(1920, 1080, *vertices, *texCoords, &client);
  }
  ~FrameHostTest() override { runtime::displayRate = 0; }

  // Works from the differences in the client's counts, which run on through a whole test. A null
  // result means nothing to present; any other must be the host's own buffer.
  CallRecord call(std::int32_t now) {
    std::int32_t updates = client.updates, renders = client.renders;
    IntArray* result = frameStep(*host, input, now);
    if (result) {
      EXPECT_EQ(result, host->frameBuffer);
    }
    return {client.updates - updates, client.renders > renders, result != nullptr};
  }

  // Runs calls first..last with the clock of a display; calls[k] is call k.
  void run(std::int32_t first, std::int32_t last, const std::function<std::int32_t(std::int32_t)>& now) {
    if (calls.size() < static_cast<std::size_t>(last + 1)) calls.resize(last + 1);
    for (std::int32_t k = first; k <= last; ++k) calls[k] = call(now(k));
  }

  // 60 calls ending at a mark `elapsed` ms after the previous one.
  void measure(std::int32_t elapsed) {
    // Expects the host's call count to be at 0. A markTime of 0 means no mark yet, so the first
    // use spends 60 calls at 1000 to set one; later uses go on from the mark there is. Only the
    // clock of the sixtieth call counts: 1200 ms give 60000 / 1200 = 50 Hz.
    std::int32_t start = host->markTime == 0 ? 1000 : host->markTime;
    if (host->markTime == 0) {
      for (std::int32_t k = 0; k < 60; ++k) call(start);
    }
    for (std::int32_t k = 0; k < 60; ++k) call(start + elapsed);
  }

  runtime::BlockList memory_;
  runtime::BlockListScope scope_{memory_};
  CountingClient client;
  SharedInputState input{};
  IntArray* vertices = nullptr;
  IntArray* texCoords = nullptr;
  FrameHost* host = nullptr;
  std::vector<CallRecord> calls;
};

TEST_F(FrameHostTest, NewHostIsZeroed) {
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->client, &client);
  ASSERT_EQ(host->frameBuffer->count, 57600);
  for (std::int32_t p : *host->frameBuffer) ASSERT_EQ(p, 0);
  const std::int32_t* words = reinterpret_cast<const std::int32_t*>(host->inputCopy);
  for (std::size_t k = 0; k < sizeof(InputState) / 4; ++k) EXPECT_EQ(words[k], 0) << "word " << k;
  EXPECT_EQ(host->frameCount, 0);
  EXPECT_EQ(host->markTime, 0);
  EXPECT_EQ(host->catchUpCountdown, 0);
  EXPECT_EQ(host->catchUpPeriod, 0);
  EXPECT_EQ(host->skipMode, 0);
  EXPECT_EQ(host->skipNext, 0);
}

struct LayoutCase {
  std::int32_t width, height;
  std::int32_t scale, offsetX, offsetY, orientation;
  std::int32_t vertices[8];
  std::int32_t texCoords[8];
};

TEST_F(FrameHostTest, LayoutFitsTheLargestWholeScale) {
  const LayoutCase cases[] = {
      {1920, 1080, 6, 0, 0, 0, {-1920, 1080, 1920, 1080, -1920, -1080, 1920, -1080},
       {0, 0, 320, 0, 0, 180, 320, 180}},
      {1000, 600, 3, 20, 30, 0, {-960, 540, 960, 540, -960, -540, 960, -540},
       {0, 0, 320, 0, 0, 180, 320, 180}},
      {1440, 900, 4, 80, 90, 0, {-1280, 720, 1280, 720, -1280, -720, 1280, -720},
       {0, 0, 320, 0, 0, 180, 320, 180}},
      {600, 1000, 3, 30, 20, 3, {-540, 960, 540, 960, -540, -960, 540, -960},
       {320, 0, 320, 180, 0, 0, 0, 180}},
      {320, 180, 1, 0, 0, 0, {-320, 180, 320, 180, -320, -180, 320, -180},
       {0, 0, 320, 0, 0, 180, 320, 180}},
      // Smaller than the frame: scale 1, the quad overhangs the view.
      {100, 50, 1, -110, -65, 0, {-320, 180, 320, 180, -320, -180, 320, -180},
       {0, 0, 320, 0, 0, 180, 320, 180}},
      {0, 0, 1, -160, -90, 0, {-320, 180, 320, 180, -320, -180, 320, -180},
       {0, 0, 320, 0, 0, 180, 320, 180}},
      {50, 100, 1, -65, -110, 3, {-180, 320, 180, 320, -180, -320, 180, -320},
       {320, 0, 320, 180, 0, 0, 0, 180}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "view " << c.width << " x " << c.height);
    // For 1000 x 600 the scale is the smaller of 1000 / 320 and 600 / 180, both 3, leaving margins
    // of (1000 - 960) / 2 = 20 and (600 - 540) / 2 = 30. A tall view turns the frame a quarter, so
    // 600 is set against 180 and 1000 against 320. Vertices count half pixels from the centre: 960
    // pixels run from -960 to 960.
    layoutFrame(*host, c.width, c.height, *vertices, *texCoords);
    EXPECT_EQ(host->scale, c.scale);
    EXPECT_EQ(host->offsetX, c.offsetX);
    EXPECT_EQ(host->offsetY, c.offsetY);
    EXPECT_EQ(host->orientation, c.orientation);
    for (std::int32_t k = 0; k < 8; ++k) {
      EXPECT_EQ((*vertices)[k], c.vertices[k]) << "vertex value " << k;
      EXPECT_EQ((*texCoords)[k], c.texCoords[k]) << "texture value " << k;
    }
  }
}

TEST_F(FrameHostTest, PointerMapsIntoTheFrame) {
  struct Case {
    std::int32_t width, height, x, y, wantX, wantY;
  } cases[] = {
      {1000, 600, 500, 300, 160, 90}, {1000, 600, 999, 599, 319, 179},
      {1000, 600, -5, -5, 0, 0},      {1000, 600, 19, 29, 0, 0},
      {1000, 600, 5000, -99999, 319, 0},
      {600, 1000, 30, 20, 319, 0},    {600, 1000, 569, 979, 0, 179},
      {600, 1000, 300, 500, 159, 90},
      // Scale 1 in a view smaller than the frame: no division by zero.
      {100, 50, 0, 0, 110, 65},       {0, 0, 7, 7, 167, 97},
  };
  for (const Case& c : cases) {
    // Must come first, since the mapping uses the scale, offsets and orientation it leaves in the
    // host. Here (500 - 20) / 3 = 160. In the tall view the axes swap and x runs backwards:
    // pointer (300, 500) gives x = 319 - (500 - 20) / 3 = 159 and y = (300 - 30) / 3 = 90. Results
    // are held to the frame.
    layoutFrame(*host, c.width, c.height, *vertices, *texCoords);
    input.pointerX = c.x;
    input.pointerY = c.y;
    InputState out{};
    mapPointer(*host, input, out);
    EXPECT_EQ(out.pointerX, c.wantX) << c.width << "x" << c.height << " pointer (" << c.x << ", " << c.y << ")";
    EXPECT_EQ(out.pointerY, c.wantY) << c.width << "x" << c.height << " pointer (" << c.x << ", " << c.y << ")";
  }
}

TEST_F(FrameHostTest, MappingCarriesFieldsButNotReservedB) {
  for (std::int32_t k = 0; k < 10; ++k) input.reservedA[k] = 100 + k;
  input.button = runtime::kButtonDown;
  input.reservedB[0] = 555;
  input.reservedB[1] = 666;
  input.reservedC = 777;
  InputState out{};
  // Values unlike those in input and unlike zero, so that a copy and a clearing would both show.
  out.reservedB[0] = 11;
  out.reservedB[1] = 22;
  mapPointer(*host, input, out);
  for (std::int32_t k = 0; k < 10; ++k) EXPECT_EQ(out.reservedA[k], 100 + k);
  EXPECT_EQ(out.button, 2147483647);
  EXPECT_EQ(out.reservedB[0], 11);
  EXPECT_EQ(out.reservedB[1], 22);
  EXPECT_EQ(out.reservedC, 777);
}

// 400 calls on displays of each rate: the first mark (call 60) only records
// the time, the second (call 120) measures, and from call 121 on the pacing
// follows the rate. A call with no update renders nothing but still gives
// the frame to present.
TEST_F(FrameHostTest, DisplayRatesSetThePacing) {
  struct Case {
    const char* name;
    std::int32_t msTimes, msPer;  // call k comes at msTimes * k / msPer ms
    std::int32_t rate, period, skip;
    std::int32_t (*updates)(std::int32_t k);
  } cases[] = {
      {"60 Hz", 1000, 60, 60, 0, 0, [](std::int32_t) { return 1; }},
      {"50 Hz: a second update every fifth call", 20, 1, 50, 5, 0,
       [](std::int32_t k) { return k > 120 && k % 5 == 0 ? 2 : 1; }},
      {"30 Hz: two updates every call", 100, 3, 30, 1, 0, [](std::int32_t k) { return k > 120 ? 2 : 1; }},
      {"120 Hz: every other call skipped", 25, 3, 120, 0, 1,
       [](std::int32_t k) { return k <= 121 || k % 2 == 1 ? 1 : 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::displayRate = 0;
    host = createFrameHost(1920, 1080, *vertices, *texCoords, &client);
    calls.clear();
    // At 50 Hz the marks lie at 1200 and 2400 ms, and 60000 / 1200 = 50. A second update every
    // fifth call then makes 60 updates a second; 120 Hz comes to 60 by leaving out every other
    // call.
    run(1, 400, [&c](std::int32_t k) { return c.msTimes * k / c.msPer; });
    EXPECT_EQ(runtime::displayRate, c.rate);
    EXPECT_EQ(host->catchUpPeriod, c.period);
    EXPECT_EQ(host->skipMode, c.skip);
    for (std::int32_t k = 1; k <= 400; ++k) {
      ASSERT_EQ(calls[k].updates, c.updates(k)) << "call " << k;
      ASSERT_EQ(calls[k].rendered, c.updates(k) > 0) << "call " << k;
      ASSERT_TRUE(calls[k].presented) << "call " << k;
    }
  }
}

TEST_F(FrameHostTest, FirstMarkOnlyRecordsTheTime) {
  run(1, 60, [](std::int32_t k) { return 1000 * k / 60; });
  EXPECT_EQ(host->markTime, 1000);
  EXPECT_EQ(host->frameCount, 0);
  EXPECT_EQ(runtime::displayRate, 0);
  run(61, 119, [](std::int32_t k) { return 1000 * k / 60; });
  EXPECT_EQ(runtime::displayRate, 0);
  run(120, 120, [](std::int32_t k) { return 1000 * k / 60; });
  EXPECT_EQ(runtime::displayRate, 60);
  EXPECT_EQ(host->markTime, 2000);
}

// The marks at 180, 240 and 300 fall on skipped calls and still measure.
// When the display drops to 60 Hz, the mark at call 360 turns skip mode off;
// call 360 itself was already flagged and is the last one skipped.
TEST_F(FrameHostTest, SkipModeEndsWhenTheRateFalls) {
  run(1, 300, [](std::int32_t k) { return 25 * k / 3; });
  ASSERT_EQ(host->skipMode, 1);
  // Goes on from 2500, where the first run stopped, so that the mark at 360 sees 3500 - 2500 =
  // 1000 ms and no jump.
  run(301, 600, [](std::int32_t k) { return 2500 + 1000 * (k - 300) / 60; });
  EXPECT_EQ(runtime::displayRate, 60);
  EXPECT_EQ(host->skipMode, 0);
  for (std::int32_t k = 301; k <= 600; ++k) {
    bool runs = k > 360 || k % 2 == 1;
    ASSERT_EQ(calls[k].updates, runs ? 1 : 0) << "call " << k;
    ASSERT_EQ(calls[k].rendered, runs) << "call " << k;
  }
}

TEST_F(FrameHostTest, SkippedCallReturnsTheUnchangedBuffer) {
  // Call 122 is the first one skipped, so the run ends on a skip and call 123 renders. The clock
  // value given below does not matter before the next mark, at call 180.
  run(1, 122, [](std::int32_t k) { return 25 * k / 3; });
  std::int32_t before = (*host->frameBuffer)[0];
  std::int32_t renders = client.renders;
  CallRecord runs = call(2000);  // call 123 runs, 124 is skipped
  ASSERT_TRUE(runs.rendered);
  CallRecord skipped = call(2000);
  EXPECT_FALSE(skipped.rendered);
  EXPECT_TRUE(skipped.presented);
  EXPECT_EQ((*host->frameBuffer)[0], before + 1);
  EXPECT_EQ(client.renders, renders + 1);
}

// From 57 Hz down the periods match rate / (60 - rate) rounded down: 57 / 3 = 19, 50 / 10 = 5, 44
// / 16 = 2, 29 / 31 = 0. The rates 58 and 100 get neither catch-up nor skipping, and 101 skips. A
// rate of 0 or below leaves both off.
TEST_F(FrameHostTest, RateTableEdges) {
  struct Case {
    std::int32_t elapsed;  // ms between marks
    std::int32_t rate, period, skip;
  } cases[] = {
      {1052, 57, 19, 0}, {1034, 58, 0, 0}, {600, 100, 0, 0},  {594, 101, 0, 1},
      {2068, 29, 0, 0},  {2000, 30, 1, 0}, {1538, 39, 1, 0},  {1500, 40, 2, 0},
      {1363, 44, 2, 0},  {1333, 45, 3, 0}, {1276, 47, 3, 0},  {1250, 48, 4, 0},
      {1224, 49, 4, 0},  {1200, 50, 5, 0}, {1176, 51, 5, 0},  {1153, 52, 6, 0},
      {1132, 53, 7, 0},  {1111, 54, 9, 0}, {1090, 55, 11, 0}, {1071, 56, 14, 0},
      {5454, 11, 0, 0},  {6000, 10, 0, 0}, {60001, 0, 0, 0},  {-1000, -60, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "elapsed " << c.elapsed);
    host = createFrameHost(1920, 1080, *vertices, *texCoords, &client);
    measure(c.elapsed);
    EXPECT_EQ(runtime::displayRate, c.rate);
    EXPECT_EQ(host->catchUpPeriod, c.period);
    // Skip mode leaves the countdown where it had run to.
    if (c.skip == 0) {
      EXPECT_EQ(host->catchUpCountdown, c.period);
    }
    EXPECT_EQ(host->skipMode, c.skip);
  }
}

TEST_F(FrameHostTest, SkipModeLeavesTheCatchUpAsItWas) {
  measure(1200);  // 50 Hz: period 5
  ASSERT_EQ(host->catchUpPeriod, 5);
  // A mark is already there, so this takes only 60 calls: 60000 / 500 = 120.
  measure(500);  // 120 Hz
  EXPECT_EQ(runtime::displayRate, 120);
  EXPECT_EQ(host->skipMode, 1);
  EXPECT_EQ(host->catchUpPeriod, 5);
}

TEST_F(FrameHostTest, ZeroElapsedPublishesNoRate) {
  measure(1000);
  ASSERT_EQ(runtime::displayRate, 60);
  std::int32_t mark = host->markTime;
  // An elapsed time of 0 cannot be divided by, so this mark publishes no rate and leaves the
  // pacing as it was, yet the count of sixty starts again.
  for (std::int32_t k = 0; k < 60; ++k) call(mark);  // sixty calls in one millisecond
  EXPECT_EQ(runtime::displayRate, 60);
  EXPECT_EQ(host->catchUpPeriod, 0);
  EXPECT_EQ(host->skipMode, 0);
  EXPECT_EQ(host->frameCount, 0);
  EXPECT_EQ(host->markTime, mark);
  measure(500);
  EXPECT_EQ(runtime::displayRate, 120) << "the next mark measures again";
}

TEST_F(FrameHostTest, ZeroElapsedBeforeAnyRate) {
  measure(0);
  EXPECT_EQ(runtime::displayRate, 0);
  EXPECT_EQ(host->catchUpPeriod, 0);
  EXPECT_EQ(host->skipMode, 0);
}

TEST_F(FrameHostTest, ElapsedWrapsAroundThe32BitClock) {
  // Set by hand close to the largest 32-bit value. The sixtieth call's time wraps to -2147483296,
  // and the difference modulo 2^32 is still 1000 ms. The 59 calls at 0 are not marks, so their
  // clock is not measured.
  host->markTime = 2147483000;
  for (std::int32_t k = 0; k < 59; ++k) call(0);
  call(static_cast<std::int32_t>(2147483000u + 1000u));
  EXPECT_EQ(runtime::displayRate, 60);
}

TEST_F(FrameHostTest, StoppedUpdateSkipsRenderButNotTheMark) {
  run(1, 119, [](std::int32_t k) { return 20 * k; });
  client.answer = [](std::int32_t) { return 0; };
  CallRecord stopped = call(2400);  // call 120: the mark still measures 50 Hz
  EXPECT_EQ(stopped.updates, 1);
  EXPECT_FALSE(stopped.rendered);
  EXPECT_FALSE(stopped.presented);
  EXPECT_EQ(runtime::displayRate, 50);
  // Loaded by the mark of the same call, although that call's update stopped.
  EXPECT_EQ(host->catchUpCountdown, 5);
  // A zero from the first update leaves the countdown alone.
  for (std::int32_t k = 0; k < 7; ++k) call(2400);
  EXPECT_EQ(host->catchUpCountdown, 5);
  EXPECT_EQ(client.renders, 119);
  client.answer = nullptr;
  CallRecord next = call(2400);
  EXPECT_TRUE(next.rendered);
  EXPECT_EQ(host->catchUpCountdown, 4);
}

TEST_F(FrameHostTest, StoppedCatchUpUpdateHasReloadedTheCountdown) {
  measure(2000);  // 30 Hz: period 1, every call runs the extra update
  ASSERT_EQ(host->catchUpPeriod, 1);
  // Odd updates are the first of a call, even ones the catch-up.
  client.answer = [](std::int32_t n) { return n % 2 == 1 ? 1 : 0; };
  // The answer goes by odd and even numbers, so the count is set back to make the next call's
  // first update number 1.
  client.updates = 0;
  CallRecord stopped = call(5000);
  EXPECT_EQ(stopped.updates, 2);
  EXPECT_FALSE(stopped.presented);
  // 1 and not 0: the countdown is reloaded before the extra update runs, so a stop in that update
  // finds it already reset.
  EXPECT_EQ(host->catchUpCountdown, 1);
}

TEST_F(FrameHostTest, UpdateSeesTheMappedCopy) {
  layoutFrame(*host, 1000, 600, *vertices, *texCoords);
  input.pointerX = 500;
  input.pointerY = 300;
  input.button = runtime::kButtonDown;
  call(16);
  EXPECT_EQ(client.lastInput.pointerX, 160);
  EXPECT_EQ(client.lastInput.pointerY, 90);
  EXPECT_EQ(client.lastInput.button, 2147483647);
  EXPECT_EQ(host->inputCopy->pointerX, 160);
}

// With period 0 the countdown falls by one per call for good; after 2^31
// calls it wraps rather than overflowing (UBSan would stop here).
TEST_F(FrameHostTest, CountdownWrapsAfterTwoBillionCalls) {
  // The smallest 32-bit value, written as a difference because 2147483648 does not fit an int.
  // Setting it saves making the calls; one more takes it round to the largest value.
  host->catchUpCountdown = -2147483647 - 1;
  CallRecord record = call(16);
  EXPECT_EQ(record.updates, 1);
  EXPECT_EQ(host->catchUpCountdown, 2147483647);
}

TEST_F(FrameHostTest, StepsAllocateNothing) {
  // The run covers marks, catch-up updates and renders at 50 Hz. The calls vector grows on the
  // ordinary heap and is not counted here.
  std::size_t before = memory_.bytesAllocated();
  run(1, 400, [](std::int32_t k) { return 20 * k; });
  EXPECT_EQ(memory_.bytesAllocated(), before);
}

TEST(Clock, NeverRunsBackwards) {
  std::uint64_t first = clockMs();
  std::uint64_t second = clockMs();
  // Equal readings are allowed, as both calls may fall in the same millisecond.
  EXPECT_GE(second, first);
  EXPECT_GT(first, 0u);
}

}  // namespace
}  // namespace vok::host
