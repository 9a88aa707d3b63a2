// The program's entry: the scene's start-up, handed to the macOS-shaped host,
// whose run loop does not come back in practice.
#include "app/start.h"
#include "host/mac/launch.h"
#include "platform/failure.h"

int main() {
  // Before anything allocates: running out of memory or threads anywhere is
  // one line and status 1, never an abort.
  vok::platform::installFailureHandlers();
  vok::app::StartedScene scene = vok::app::startBenchmark();
  vok::host::mac::RunLimits limits;
  limits.reportFrames = scene.reportFrames;
  limits.seconds = scene.seconds;
  return vok::host::mac::launchHost(scene.client, limits);
}
