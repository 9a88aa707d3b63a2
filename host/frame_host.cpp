#include "host/frame_host.h"

#include <algorithm>
#include <chrono>

#include "host/frame_layout.h"
#include "runtime/blit.h"

namespace vok::host {

namespace {

using runtime::kFrameHeight;
using runtime::kFramePixels;
using runtime::kFrameWidth;

constexpr std::int32_t kCallsPerMark = 60;
constexpr std::int32_t kPortrait = 3;

// Sets the pacing mode from a measured rate r: below 11 Hz nothing helps;
// 11-57 Hz one extra update every r / (60 - r) calls (0 up to 29 Hz, which
// never fires); 58-100 Hz one update per call; from 101 Hz every other call
// is skipped, with the catch-up settings left as they were.
void choosePacing(FrameHost& host, std::int32_t r) {
  if (r >= 101) {
    host.skipMode = 1;
    return;
  }
  std::int32_t period = r >= 11 && r <= 57 ? r / (60 - r) : 0;
  host.catchUpPeriod = period;
  host.catchUpCountdown = period;
  host.skipMode = 0;
}

// Every 60 calls: the first mark only records the time; later marks measure.
// Sixty calls within one millisecond (elapsed 0) measure nothing: the rate
// and the pacing stay as they were, and the mark moves on.
void markRate(FrameHost& host, std::int32_t now) {
  if (host.markTime != 0) {
    auto elapsed = static_cast<std::int32_t>(static_cast<std::uint32_t>(now) -
                                             static_cast<std::uint32_t>(host.markTime));
    if (elapsed != 0) {
      std::int32_t rate = kCallsPerMark * 1000 / elapsed;
      runtime::displayRate = rate;
      choosePacing(host, rate);
    }
  }
  host.markTime = now;
  host.frameCount = 0;
}

// Runs this call's updates; false when the client asked to stop.
bool runUpdates(FrameHost& host) {
  runtime::ClientCallbacks const& calls = *host.client->callbacks;
  if (calls.update(host.client, host.inputCopy) == 0) return false;
  // With period 0 the countdown runs below zero and never meets 0 again; it
  // wraps rather than overflows.
  host.catchUpCountdown =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(host.catchUpCountdown) - 1u);
  if (host.catchUpCountdown != 0) return true;
  host.catchUpCountdown = host.catchUpPeriod;
  return calls.update(host.client, host.inputCopy) != 0;
}

}  // namespace

FrameHost* createFrameHost(std::int32_t width, std::int32_t height, IntArray& quadVertices,
                           IntArray& quadTexCoords, Client* client) {
  auto* host = runtime::newRecord<FrameHost>();
  if (!host) return nullptr;
  host->inputCopy = runtime::newRecord<InputState>();
  host->client = client;
  host->frameBuffer = runtime::newArray<std::int32_t>(kFramePixels);
  if (!host->inputCopy || !host->frameBuffer) return nullptr;
  layoutFrame(*host, width, height, quadVertices, quadTexCoords);
  return host;
}

void layoutFrame(FrameHost& host, std::int32_t width, std::int32_t height, IntArray& quadVertices,
                 IntArray& quadTexCoords) {
  bool portrait = width < height;
  std::int32_t fw = portrait ? kFrameHeight : kFrameWidth;
  std::int32_t fh = portrait ? kFrameWidth : kFrameHeight;
  // A view smaller than the frame still shows it at scale 1 (cropped), so the
  // pointer mapping never divides by 0.
  host.scale = std::max(1, wholeScale(width, height, fw, fh));
  std::int32_t qw = fw * host.scale;
  std::int32_t qh = fh * host.scale;
  host.offsetX = (width - qw) / 2;
  host.offsetY = (height - qh) / 2;
  const std::int32_t vertices[8] = {-qw, qh, qw, qh, -qw, -qh, qw, -qh};
  // Portrait: the frame's top row runs down the quad's left edge.
  constexpr std::int32_t w = kFrameWidth, h = kFrameHeight;
  const std::int32_t landscapeTex[8] = {0, 0, w, 0, 0, h, w, h};
  const std::int32_t portraitTex[8] = {w, 0, w, h, 0, 0, 0, h};
  std::copy_n(vertices, 8, quadVertices.data);
  std::copy_n(portrait ? portraitTex : landscapeTex, 8, quadTexCoords.data);
  host.orientation = portrait ? kPortrait : 0;
}

IntArray* frameStep(FrameHost& host, const SharedInputState& input, std::int32_t now) {
  host.frameCount += 1;
  bool skipped = host.skipNext != 0;
  bool stopped = false;
  if (skipped) {
    host.skipNext = 0;
  } else {
    host.skipNext = host.skipMode;
    mapPointer(host, input, *host.inputCopy);
    stopped = !runUpdates(host);
  }
  if (host.frameCount == kCallsPerMark) markRate(host, now);
  if (skipped) return host.frameBuffer;
  if (stopped) return nullptr;
  host.client->callbacks->render(host.client, host.frameBuffer);
  return host.frameBuffer;
}

void mapPointer(const FrameHost& host, const SharedInputState& input, InputState& out) {
  constexpr auto relaxed = std::memory_order_relaxed;
  for (std::int32_t k = 0; k < 10; ++k) out.reservedA[k] = input.reservedA[k].load(relaxed);
  out.button = input.button.load(relaxed);
  out.reservedC = input.reservedC.load(relaxed);
  std::int32_t mx = (input.pointerX.load(relaxed) - host.offsetX) / host.scale;
  std::int32_t my = (input.pointerY.load(relaxed) - host.offsetY) / host.scale;
  std::int32_t x = host.orientation == kPortrait ? kFrameWidth - 1 - my : mx;
  std::int32_t y = host.orientation == kPortrait ? mx : my;
  out.pointerX = std::clamp(x, 0, kFrameWidth - 1);
  out.pointerY = std::clamp(y, 0, kFrameHeight - 1);
}

// steady_clock is CLOCK_MONOTONIC on Linux, as mach_absolute_time is on the Mac.
std::uint64_t clockMs() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace vok::host
