// A stand-in for the benchmark while the scene is not in the tree: a client
// that draws a checker of 1-pixel cells with a moving column, so that a
// screenshot shows the frame's scale and filtering, and fills audio with
// silence. Hands itself to the host like the real start-up.
#include <cstdint>
#include <cstring>

#include "host/mac/launch.h"
#include "runtime/array.h"
#include "runtime/client.h"

namespace {

using vok::runtime::Client;
using vok::runtime::ClientCallbacks;

struct StubClient {
  Client client;
  std::int32_t ticks;
};

std::int32_t update(Client* client, vok::runtime::InputState*) {
  reinterpret_cast<StubClient*>(client)->ticks++;
  return 1;
}

void render(Client* client, vok::runtime::IntArray* frame) {
  std::int32_t column = reinterpret_cast<StubClient*>(client)->ticks % 320;
  for (std::int32_t y = 0; y < 180; ++y) {
    for (std::int32_t x = 0; x < 320; ++x) {
      bool on = ((x ^ y) & 1) != 0;
      (*frame)[y * 320 + x] = x == column ? 0x0000FF : (on ? 0xFFFFFF : 0x000000);
    }
  }
}

void fillAudio(Client*, vok::runtime::ShortArray* block, std::int32_t count) {
  if (count > 0) std::memset(block->data, 0, sizeof(std::int16_t) * static_cast<std::size_t>(count));
}

const ClientCallbacks kCallbacks = {&update, &render, &fillAudio};
StubClient stub = {{&kCallbacks}, 0};

}  // namespace

int main() {
  vok::host::mac::launchHost(&stub.client);
  return 0;
}
