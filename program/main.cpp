// The program's entry, where vok is put together: its settings read once,
// the platform given its part of them, the scene's start-up handed to the
// macOS-shaped host, whose run loop does not come back in practice.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/start.h"
#include "host/mac/launch.h"
#include "platform/configure.h"
#include "platform/process/failure.h"
#include "platform/process/standard_descriptors.h"
#include "program/settings.h"

namespace {

using vok::platform::ExitStatus;

// --help and --version: to standard output, bounded like every line vok
// writes, then status 0.
[[noreturn]] void answer(const std::string& text) {
  vok::platform::writeWithin(STDOUT_FILENO, text.data(), text.size(), vok::platform::kFailureWriteWaitMs);
  _exit(static_cast<int>(ExitStatus::ran));
}

vok::program::Settings readSettingsOrEnd(int argc, char** argv) {
  vok::program::Settings settings;
  std::span<const char* const> args(const_cast<const char* const*>(argv) + (argc > 0 ? 1 : 0),
                                    argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
  vok::cli::ReadOutcome read = vok::program::readVokSettings(args, &std::getenv, settings);
  switch (read.kind) {
    case vok::cli::ReadKind::run:
      break;
    case vok::cli::ReadKind::help:
      answer(vok::program::vokHelp());
    case vok::cli::ReadKind::version:
      answer(vok::program::vokVersion() + "\n");
    case vok::cli::ReadKind::refused:
      vok::platform::fail(ExitStatus::badSetting, read.refusal.c_str());
  }
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a descriptor: a closed standard error must not
  // become the X connection.
  vok::platform::openMissingStandardDescriptors();
  // Before anything allocates: running out of memory or threads anywhere is
  // one line and status 1, never an abort.
  vok::platform::installFailureHandlers();
  // Before anything is built: a mistyped setting costs nothing and says so.
  const vok::program::Settings settings = readSettingsOrEnd(argc, argv);
  vok::platform::configurePlatform(settings.platform);
  vok::app::StartedScene scene = vok::app::startBenchmark(settings.sprites);
  if (!scene.client) vok::platform::fail(ExitStatus::environment, scene.failure);
  vok::host::mac::RunLimits limits;
  limits.reportFrames = settings.sprites >= 0;
  limits.seconds = settings.seconds;
  limits.frameLog = settings.frameLog;
  return vok::host::mac::launchHost(scene.client, limits);
}
