// A tool's front door (contract in tool.h).
#include "cli/tool.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/version.h"

namespace vok::cli {

// Connects a tool's main to readSettings: each outcome becomes text on standard output or standard
// error and an exit status, or nullopt to let the tool go on.
std::string toolVersion(std::string_view program) {
  return std::string(program) + " (vok " + versionNumber() + ", commit " + versionCommit() + ")";
}

std::optional<int> runTool(const ToolDoor& door, int argc, char** argv, const Apply& apply) {
  // Skips the program's name; with argc 0 there is none, and the span is empty instead of reaching
  // past argv.
  std::span<const char* const> args(const_cast<const char* const*>(argv) + (argc > 0 ? 1 : 0),
                                    argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
  // Tools take no settings from the environment.
  ReadOutcome read = readSettings(
      door.rows, args, [](const char*) -> const char* { return nullptr; }, apply);
  switch (read.kind) {
    case ReadKind::run:
      return std::nullopt;
    case ReadKind::help:
      std::fputs(helpText(door.program, door.summary, door.rows, door.statuses).c_str(), stdout);
      return 0;
    case ReadKind::version:
      std::printf("%s\n", toolVersion(door.program).c_str());
      return 0;
    case ReadKind::refused:
      // A string_view need not end in a null byte, so its length is passed as the precision.
      std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(door.program.size()), door.program.data(),
                   read.refusal.c_str());
      return 2;
  }
  return 2;
}

}  // namespace vok::cli
