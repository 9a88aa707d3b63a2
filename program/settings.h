// vok's settings: one table (cli/settings.h) of every setting the program
// takes, each a flag and an environment variable, read once by the program's
// entry into one Settings value that it passes down: the held count and the
// run's length to the scene and the host, the present and the real-time
// request to the platform.
//
// With no flag and no variable set, Settings is the benchmark as it is
// without them: the controller finds the count, the run has no end, the
// machine chooses the present and the display link asks for real-time
// scheduling.
//
// readVokSettings is pure (the arguments and environment are parameters);
// main calls it on the main thread before anything else happens.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cli/settings.h"
#include "platform/configure.h"

namespace vok::program {

constexpr std::int32_t kMaxSeconds = 2147483647;

struct Settings {
  std::int32_t sprites = -1;  // the held count; -1: the controller finds it
  std::int32_t seconds = 0;   // the run ends by itself after this many; 0: never
  std::string frameLog;       // where a held-count run records every refresh; empty: nowhere
  platform::PlatformSettings platform;
};

// The table, in the order --help lists it.
std::span<const cli::SettingRow> vokSettingRows();
// The exit statuses, as --help and the README list them.
std::span<const cli::ExitStatusRow> vokExitStatuses();

// args: argv without the program's name.
cli::ReadOutcome readVokSettings(std::span<const char* const> args, const cli::Lookup& environment, Settings& settings);

std::string vokHelp();
// "vok 1.0.0 (commit 0123abcd4567)"
std::string vokVersion();

}  // namespace vok::program
