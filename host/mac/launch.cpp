#include "host/mac/launch.h"

#include "host/mac/bundle.h"
#include "host/mac/host_state.h"
#include "host/mac/measured_run.h"
#include "host/mac/timed_client.h"
#include "platform/appkit.h"

namespace vok::host::mac {

std::int32_t launchHost(runtime::Client* client, const RunLimits& limits) {
  if (limits.reportFrames || limits.seconds > 0) startMeasuredRun(limits);
  exchangeNibLoading();
  // With a frame log the host drives the client through the stopwatch.
  hostClient = limits.reportFrames && !limits.frameLog.empty() ? timedClient(client) : client;
  return NSApplicationMain(0, nullptr);
}

}  // namespace vok::host::mac
