// A minimal frame host for host tests while the real one (host/) is not in
// the tree: lays the frame out at the largest whole scale, runs one update and
// one render per step, maps nothing but the clamp. Linked only when the
// `host` library does not exist.
#include <algorithm>

#include "host/frame_host.h"
#include "platform/mach.h"

namespace vok::host {

FrameHost* createFrameHost(std::int32_t width, std::int32_t height, IntArray& quadVertices,
                           IntArray& quadTexCoords, Client* client) {
  auto* host = runtime::newRecord<FrameHost>();
  host->client = client;
  host->frameBuffer = runtime::newArray<std::int32_t>(57600);
  host->inputCopy = runtime::newRecord<InputState>();
  layoutFrame(*host, width, height, quadVertices, quadTexCoords);
  return host;
}

void layoutFrame(FrameHost& host, std::int32_t width, std::int32_t height, IntArray& v, IntArray& t) {
  host.scale = std::max(std::min(width / 320, height / 180), 1);
  std::int32_t qw = 320 * host.scale;
  std::int32_t qh = 180 * host.scale;
  host.offsetX = (width - qw) / 2;
  host.offsetY = (height - qh) / 2;
  const std::int32_t vertices[8] = {-qw, qh, qw, qh, -qw, -qh, qw, -qh};
  const std::int32_t texCoords[8] = {0, 0, 320, 0, 0, 180, 320, 180};
  std::copy(vertices, vertices + 8, v.data);
  std::copy(texCoords, texCoords + 8, t.data);
}

void mapPointer(const FrameHost& host, const SharedInputState& input, InputState& out) {
  out.pointerX = std::clamp((input.pointerX.load(std::memory_order_relaxed) - host.offsetX) / host.scale, 0, 319);
  out.pointerY = std::clamp((input.pointerY.load(std::memory_order_relaxed) - host.offsetY) / host.scale, 0, 179);
  out.button = input.button.load(std::memory_order_relaxed);
}

IntArray* frameStep(FrameHost& host, const SharedInputState& input, std::int32_t) {
  mapPointer(host, input, *host.inputCopy);
  if (!host.client->callbacks->update(host.client, host.inputCopy)) return nullptr;
  host.client->callbacks->render(host.client, host.frameBuffer);
  return host.frameBuffer;
}

std::uint64_t clockMs() { return mach_absolute_time() / 1000000; }

}  // namespace vok::host
