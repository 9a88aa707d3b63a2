// The program's entry: the scene's start-up, handed to the macOS-shaped host,
// whose run loop does not come back in practice.
#include "app/start.h"
#include "host/mac/launch.h"

int main() {
  vok::app::StartedScene scene = vok::app::startBenchmark();
  vok::host::mac::RunLimits limits;
  limits.reportFrames = scene.reportFrames;
  limits.seconds = scene.seconds;
  return vok::host::mac::launchHost(scene.client, limits);
}
