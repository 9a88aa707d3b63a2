// The front door of the project's tools (readout, record, the benchmarks):
// their settings read from the command line through one table (settings.h),
// --help and --version answered, a bad setting refused, all in one call at
// the top of main.
//
// runTool returns nullopt when the tool should go on, else the status main
// returns: 0 after printing the help or the version to standard output, 2
// after writing "<program>: <refusal>" to standard error. Main thread, before
// anything else.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "cli/settings.h"

namespace vok::cli {

struct ToolDoor {
  std::string_view program;  // as its lines start: "readout"
  std::string_view summary;  // what it does, for --help
  std::span<const SettingRow> rows;
  std::span<const ExitStatusRow> statuses;
};

std::optional<int> runTool(const ToolDoor& door, int argc, char** argv, const Apply& apply);

// "<program> (vok 1.0.0, commit 0123abcd4567)"
std::string toolVersion(std::string_view program);

}  // namespace vok::cli
