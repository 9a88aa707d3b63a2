// One table of settings, read once: every setting of a program is a row
// {flag, environment variable, value name, what it takes, default, help},
// and the program's entry reads them all in one call, before anything else,
// into one value it passes down.
//
// A setting given as a flag (`--sprites 5` or `--sprites=5`) wins over its
// environment variable; a variable that is unset or empty counts as not
// given. `--help` (or `-h`) and `--version` anywhere on the command line are
// answered by the caller, whatever else the line holds.
// Anything else refuses the whole command line with one line, the value
// shown as given (quoted()):
//
//   VOK_SPRITES must be a whole number from 0 to 1048576, not "-1"
//   --present must be auto, gl or software, not "x"
//   unknown option "--spirtes" (--help lists the settings)
//
// The caller writes that line and ends with status 2. Pure: the arguments
// and the environment come in as parameters; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vok::cli {

struct SettingRow {
  std::string_view flag;       // "--sprites"; empty: none
  std::string_view variable;   // "VOK_SPRITES"; empty: none
  std::string_view valueName;  // "N", shown in the help; empty: a flag without a value
  std::string_view takes;      // "a whole number from 0 to 1048576", for the refusal
  std::string_view byDefault;  // what happens when the setting is not given
  std::string_view help;       // what the setting does
};

struct ExitStatusRow {
  int status;
  std::string_view meaning;
};

enum class ReadKind { run, help, version, refused };

struct ReadOutcome {
  ReadKind kind = ReadKind::run;
  std::string refusal;  // when refused: one line, no newline
};

// The environment, by name; nullptr when unset.
using Lookup = std::function<const char*(const char*)>;
// Takes row `index`'s value; false when the value is not one the row takes.
using Apply = std::function<bool(std::size_t index, std::string_view value)>;

// args: the command line after the program's name.
ReadOutcome readSettings(std::span<const SettingRow> rows, std::span<const char* const> args, const Lookup& environment,
                         const Apply& apply);

// The value as a refusal shows it: in double quotes, bytes outside printable
// ASCII and the characters " and \ as \xNN, at most kShownBytes of it, then "...".
constexpr std::size_t kShownBytes = 40;
std::string quoted(std::string_view value);
// "<name> must be <takes>, not <quoted value>"
std::string mustBe(std::string_view name, std::string_view takes, std::string_view value);

// A whole number from low to high in decimal digits only (no sign, blank or
// other character); false for anything else, overflow included.
bool parseWhole(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value);

// The --help text: usage line, summary, one entry per row, the exit statuses.
std::string helpText(std::string_view program, std::string_view summary, std::span<const SettingRow> rows,
                     std::span<const ExitStatusRow> statuses);

}  // namespace vok::cli
