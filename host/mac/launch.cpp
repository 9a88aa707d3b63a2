#include "host/mac/launch.h"

#include "host/mac/bundle.h"
#include "host/mac/host_state.h"
#include "host/mac/measured_run.h"
#include "platform/appkit.h"

namespace vok::host::mac {

std::int32_t launchHost(runtime::Client* client, const RunLimits& limits) {
  if (limits.reportFrames || limits.seconds > 0) startMeasuredRun(limits);
  exchangeNibLoading();
  hostClient = client;
  return NSApplicationMain(0, nullptr);
}

}  // namespace vok::host::mac
