/*
 * Each callback receives the wrapper's reference, recovers the wrapped client from it and forwards
 * the call with that inner client, so the client's own callbacks get the reference they belong to.
 * Update and render then overwrite one shared record of times, which is emptied when it is taken.
 */
#include "host/mac/timed_client.h"

#include "platform/process/clock.h"

namespace vok::host::mac {
namespace {

struct TimedClient {
  runtime::Client base;  // first, so the host's reference is this record's
  runtime::Client* inner = nullptr;
};

// Thread: the display link's, like update and render themselves.
StepMarks marks;

// Valid only for a reference that timedClient returned: the cast relies on base sitting at the
// start of the record.
runtime::Client* innerOf(runtime::Client* client) { return reinterpret_cast<TimedClient*>(client)->inner; }

std::int32_t timedUpdate(runtime::Client* client, runtime::InputState* input) {
  runtime::Client* inner = innerOf(client);
  std::int32_t goOn = inner->callbacks->update(inner, input);
  marks.updateEndNs = platform::monotonicNs();
  return goOn;
}

void timedRender(runtime::Client* client, runtime::IntArray* frameBuffer) {
  runtime::Client* inner = innerOf(client);
  inner->callbacks->render(inner, frameBuffer);
  marks.renderEndNs = platform::monotonicNs();
}

// Thread: the audio queue's.
void passAudio(runtime::Client* client, runtime::ShortArray* block, std::int32_t count) {
  runtime::Client* inner = innerOf(client);
  inner->callbacks->fillAudio(inner, block, count);
}

constexpr runtime::ClientCallbacks kTimedCallbacks = {&timedUpdate, &timedRender, &passAudio};

}  // namespace

runtime::Client* timedClient(runtime::Client* client) {
  auto* timed = new TimedClient;
  timed->base.callbacks = &kTimedCallbacks;
  timed->inner = client;
  return &timed->base;
}

StepMarks takeStepMarks() {
  StepMarks taken = marks;
  marks = {};
  return taken;
}

}  // namespace vok::host::mac
